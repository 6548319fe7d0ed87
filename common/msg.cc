/*
 * Appends big-endian fields to a byte string and reads them back through a parser. Every read ends
 * in parser::take, the single place that checks bounds and advances, so a short input throws from
 * there and the exception passes through the compound readers. Strings, sets and lists put a
 * length from put_len in front, and get_len reads it under the same thread-local mode, so writer
 * and reader must agree on that mode. A reader that throws may leave its container partly filled.
 */
#include "common/msg.h"

#include <algorithm>
#include <cstring>

namespace {

thread_local bool g_len16 = false;

} // namespace

void parser::read(void* out, size_t n)
{
    // take runs before memcpy starts, so a short input throws with `out` untouched.
    std::memcpy(out, take(n), n);
}

const uint8_t* parser::take(size_t n)
{
    // Compared against what remains, so a huge n cannot wrap the sum.
    if (n > size_ - pos_)
        throw err();
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
}

void msg_put_u8(bytes& out, uint8_t v) { out.push_back(static_cast<char>(v)); }

void msg_put_u16(bytes& out, uint16_t v)
{
    char b[2] = {static_cast<char>(v >> 8), static_cast<char>(v)};
    out.append(b, 2);
}

void msg_put_u32(bytes& out, uint32_t v)
{
    char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                 static_cast<char>(v)};
    out.append(b, 4);
}

void msg_put_u64(bytes& out, uint64_t v)
{
    msg_put_u32(out, static_cast<uint32_t>(v >> 32));
    msg_put_u32(out, static_cast<uint32_t>(v));
}

void msg_put_bytes(bytes& out, const void* data, size_t n)
{
    out.append(static_cast<const char*>(data), n);
}

uint8_t msg_get_u8(parser& p) { return *p.take(1); }

uint16_t msg_get_u16(parser& p)
{
    const uint8_t* b = p.take(2);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

uint32_t msg_get_u32(parser& p)
{
    const uint8_t* b = p.take(4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

uint64_t msg_get_u64(parser& p)
{
    // The high half is read in a statement of its own because the operands of | have no fixed
    // evaluation order.
    uint64_t hi = msg_get_u32(p);
    return hi << 32 | msg_get_u32(p);
}

void put_len(bytes& out, uint32_t n)
{
    if (g_len16) {
        msg_put_u16(out, static_cast<uint16_t>(n));
        return;
    }
    // Seven bits go out per byte, low group first, with the top bit set while more follow: 300
    // becomes AC 02.
    for (;;) {
        uint8_t b = n & 0x7F;
        if (n >= 0x80)
            b |= 0x80;
        out.push_back(static_cast<char>(b));
        if (n < 0x80)
            return;
        n >>= 7;
    }
}

uint32_t get_len(parser& p)
{
    if (g_len16)
        return msg_get_u16(p);
    uint32_t v = 0;
    for (int shift = 0;; shift += 7) {
        // A fifth group is refused as soon as it is announced, so a run of
        // continuation bytes can never walk the reader further.
        if (shift == 28)
            throw parser::err();
        uint8_t b = msg_get_u8(p);
        // For AC 02 this gives 0x2C, then adds 2 << 7, which makes 300.
        v |= uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return v;
    }
}

// The previous mode is saved and put back rather than cleared, so guards can nest.
len_mode16::len_mode16() : old_(g_len16) { g_len16 = true; }
len_mode16::~len_mode16() { g_len16 = old_; }

void msg_put_string(bytes& out, const std::string& s)
{
    put_len(out, static_cast<uint32_t>(s.size()));
    out.append(s);
}

std::string msg_get_string(parser& p)
{
    uint32_t n = get_len(p);
    // take checks n against the remaining input before the string is built, so a false length
    // throws instead of causing a large allocation.
    const uint8_t* b = p.take(n);
    return std::string(reinterpret_cast<const char*>(b), n);
}

void msg_write_string_set(bytes& out, const std::set<std::string>& set)
{
    put_len(out, static_cast<uint32_t>(set.size()));
    for (const std::string& t : set)
        msg_put_string(out, t);
}

void msg_read_string_set(parser& p, std::set<std::string>& set)
{
    uint32_t n = get_len(p);
    // The count is read first, so a bad count leaves the old set in place; a later failure leaves
    // the texts read so far.
    set.clear();
    for (uint32_t i = 0; i < n; i++)
        if (!set.insert(msg_get_string(p)).second)
            throw parser::err();
}

void msg_write_u32_list(bytes& out, const std::vector<uint32_t>& list)
{
    put_len(out, static_cast<uint32_t>(list.size()));
    // One resize and one pass: statistics write thousands of values per
    // peer, and an append per value costs a capacity check each.
    size_t at = out.size();
    out.resize(at + 4 * list.size());
    // `at` is an offset, not a pointer, because the resize may move the block.
    auto* p = reinterpret_cast<unsigned char*>(out.data() + at);
    for (uint32_t v : list) {
        p[0] = static_cast<unsigned char>(v >> 24);
        p[1] = static_cast<unsigned char>(v >> 16);
        p[2] = static_cast<unsigned char>(v >> 8);
        p[3] = static_cast<unsigned char>(v);
        p += 4;
    }
}

void msg_read_u32_list(parser& p, std::vector<uint32_t>& list)
{
    uint32_t n = get_len(p);
    list.clear();
    // Reserve only what the remaining input could fill.
    list.reserve(std::min<size_t>(n, p.remaining() / 4));
    for (uint32_t i = 0; i < n; ++i)
        list.push_back(msg_get_u32(p));
}

void msg_write_u32_pair_list(bytes& out, const std::vector<std::pair<uint32_t, uint32_t>>& list)
{
    put_len(out, static_cast<uint32_t>(list.size()));
    for (auto& [a, b] : list) {
        msg_put_u32(out, a);
        msg_put_u32(out, b);
    }
}

void msg_read_u32_pair_list(parser& p, std::vector<std::pair<uint32_t, uint32_t>>& list)
{
    uint32_t n = get_len(p);
    list.clear();
    // A pair takes 8 bytes, so with 20 bytes left at most two are reserved, whatever the count
    // claims.
    list.reserve(std::min<size_t>(n, p.remaining() / 8));
    for (uint32_t i = 0; i < n; ++i) {
        // Separate statements fix the order of the two reads, which function arguments would not.
        uint32_t a = msg_get_u32(p);
        uint32_t b = msg_get_u32(p);
        list.emplace_back(a, b);
    }
}

void version4_write(bytes& out, const uint32_t v[4])
{
    for (int i = 0; i < 4; ++i)
        msg_put_u32(out, v[i]);
}

void version4_read(parser& p, uint32_t v[4])
{
    // All four parts are read into a temporary first, so a short input throws with v unchanged.
    uint32_t t[4];
    for (int i = 0; i < 4; ++i)
        t[i] = msg_get_u32(p);
    for (int i = 0; i < 4; ++i)
        v[i] = t[i];
}

void msg_write_u16_set(bytes& out, const std::set<uint16_t>& s)
{
    put_len(out, static_cast<uint32_t>(s.size()));
    for (uint16_t v : s)
        msg_put_u16(out, v);
}

void msg_read_u16_set(parser& p, std::set<uint16_t>& out)
{
    // The set is emptied before the count is read, so here even a bad count loses the old values.
    out.clear();
    uint32_t n = get_len(p);
    for (uint32_t i = 0; i < n; i++)
        if (!out.insert(msg_get_u16(p)).second)
            throw parser::err();
}
