#pragma once

// The binary codec of every message and record: big-endian fields appended to
// a byte string, and a `parser` that walks the same bytes and throws
// `parser::err` before it would read past the end. Lengths and counts are a
// 7-bit varint (low group first) of at most four groups.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

using bytes = std::string;

class parser {
public:
    struct err {};

    explicit parser(const bytes& s) : data_(reinterpret_cast<const uint8_t*>(s.data())), size_(s.size()) {}
    parser(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    parser(const bytes&&) = delete; // the parser does not own its input

    // Copies n bytes out and advances; throws when fewer remain.
    void read(void* out, size_t n);
    // Advances past n bytes and returns where they start; throws when fewer remain.
    const uint8_t* take(size_t n);

    size_t pos() const { return pos_; }
    size_t size() const { return size_; }
    size_t remaining() const { return size_ - pos_; }
    bool at_end() const { return pos_ == size_; }
    const uint8_t* data() const { return data_; }
    // Throws unless every byte was read: a message with trailing bytes is malformed.
    void expect_end() const
    {
        if (pos_ != size_)
            throw err();
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

void msg_put_u8(bytes& out, uint8_t v);
void msg_put_u16(bytes& out, uint16_t v);
void msg_put_u32(bytes& out, uint32_t v);
void msg_put_u64(bytes& out, uint64_t v);
void msg_put_bytes(bytes& out, const void* data, size_t n);

uint8_t msg_get_u8(parser& p);
uint16_t msg_get_u16(parser& p);
uint32_t msg_get_u32(parser& p);
uint64_t msg_get_u64(parser& p);

// Lengths and counts: a varint, or a big-endian u16 while a len_mode16 guard
// lives (used only while a public key is serialised for its fingerprint).
// Values of 2^28 and more are written with a fifth group, which no reader
// accepts.
void put_len(bytes& out, uint32_t n);
uint32_t get_len(parser& p);

// Selects the 16-bit length form for its lifetime on the calling thread.
class len_mode16 {
public:
    len_mode16();
    ~len_mode16();
    len_mode16(const len_mode16&) = delete;
    len_mode16& operator=(const len_mode16&) = delete;

private:
    bool old_;
};

void msg_put_string(bytes& out, const std::string& s);
std::string msg_get_string(parser& p);

// A set of u16 values: its count as a length, then the values in ascending
// order. The reader replaces `out` and throws on a repeated value.
void msg_write_u16_set(bytes& out, const std::set<uint16_t>& s);
void msg_read_u16_set(parser& p, std::set<uint16_t>& out);

// A count, then that many texts in set order. A text listed twice is
// malformed (parser::err): the writer never does it. The set is replaced.
void msg_write_string_set(bytes& out, const std::set<std::string>& set);
void msg_read_string_set(parser& p, std::set<std::string>& set);

void msg_write_u32_list(bytes& out, const std::vector<uint32_t>& list);
void msg_read_u32_list(parser& p, std::vector<uint32_t>& list);
void msg_write_u32_pair_list(bytes& out, const std::vector<std::pair<uint32_t, uint32_t>>& list);
void msg_read_u32_pair_list(parser& p, std::vector<std::pair<uint32_t, uint32_t>>& list);

// Four-part versions travel as four u32 (16 bytes).
void version4_write(bytes& out, const uint32_t v[4]);
void version4_read(parser& p, uint32_t v[4]);
