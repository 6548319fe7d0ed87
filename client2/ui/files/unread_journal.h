#pragma once

// The records of the file of unread chat messages (unread_chats.h) as its
// bytes hold them, and the header that starts the file.
//
// A chat text is kept as it came, and the peer who sent it chose its every
// byte: a text may hold what looks like whole records, and damage or a cut
// may make the read look inside it. So each file chooses, whenever it is
// written anew, two random values that it keeps in its header and that no
// peer ever sees: a mark of 8 bytes that starts every record, and a key of
// 32 bytes under which every record ends in an HMAC-SHA-256 (its first 16
// bytes) of its type, length and payload. A record that checks is one that
// this program wrote into this file, whatever the damage; and no text
// holds the mark, so after damage the read goes on at the next mark, never
// inside a text.
//
// The header (unread_header_size bytes): "T2unrdv2", the mark, the key and
// a CRC-32 of the three (against damage only: no peer's byte is ever in
// it). A record: the mark, a type byte, a big-endian u32 length, the
// payload and the tag.
//
// The files of the last release (header "T2unread", records of a type
// byte, a length, the payload and a CRC-32 of the three) are read once,
// at the upgrade, and then written anew in this form: anyone can make a
// record that passes a CRC, so such a file is read only as far as its
// records follow each other from its start, never past damage.

#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto/hmac_sha256_batch.h"

inline constexpr const char unread_header_name[] = "T2unrdv2";
inline constexpr size_t unread_header_name_size = sizeof unread_header_name - 1;
inline constexpr size_t unread_mark_size = 8;
inline constexpr size_t unread_key_size = 32;
inline constexpr size_t unread_tag_size = 16;
inline constexpr size_t unread_header_size = unread_header_name_size + unread_mark_size + unread_key_size + 4;

// The mark, the type byte, the length and the tag around a payload.
inline constexpr size_t unread_record_overhead = unread_mark_size + 1 + 4 + unread_tag_size;
// Where a record's payload starts.
inline constexpr size_t unread_payload_offset = unread_mark_size + 1 + 4;

enum class unread_record_state {
    sound,     // whole, it checks
    cut_short, // it runs past the end of the data (or its length does)
    damaged,   // no mark where it starts, or a tag that does not check
};

// Appends a record of `type` around `payload` with its mark and tag left
// blank: they belong to the file it goes to, and its writer seals it
// (unread_journal_key::seal) with that file's. Its size is final.
void unread_record_put(std::string& out, uint8_t type, const std::string& payload);

// A file's mark and key.
class unread_journal_key {
public:
    // None: it seals nothing and no record checks under it.
    unread_journal_key() = default;

    // A new mark and key from the system's random source.
    static unread_journal_key make();

    enum class header_state {
        sound,   // the file's header, as it was written
        damaged, // its name is there, but the rest does not check
        other,   // not a file of this form
    };
    // Reads the header at the start of `data`. A header whose name alone
    // is damaged still reads: its CRC says the rest is as written. With
    // header_state::damaged `key` gets the mark and key as they are, whose
    // records may still tell whose messages were lost (start_at).
    static header_state read_header(const std::string& data, unread_journal_key& key);
    // Appends the header that holds this mark and key.
    void put_header(std::string& out) const;

    bool empty() const { return mark_.empty(); }

    // Fills in the marks and tags of the records that unread_record_put
    // made in `out` from `from` to its end.
    void seal(std::string& out, size_t from) const;

    // The record at `at` of `data` (before its end); `size` gets its size
    // when it is whole.
    unread_record_state record_at(const std::string& data, size_t at, size_t& size) const;

    // The first offset at or after `from` where this file's mark stands;
    // std::string::npos when there is none. Only this program's records
    // start there, as far as damage left them.
    size_t start_at(const std::string& data, size_t from) const;

private:
    void tag(const char* data, size_t size, char* out) const;

    std::string mark_;
    std::string key_;
    hmac_sha256_key mac_;
};

// The records of the last release's files, read at the upgrade only.
inline constexpr const char unread_v1_header[] = "T2unread";
inline constexpr size_t unread_v1_header_size = sizeof unread_v1_header - 1;
inline constexpr size_t unread_v1_record_overhead = 1 + 4 + 4;
inline constexpr size_t unread_v1_payload_offset = 1 + 4;

// Such a record at `at`: sound when whole and its CRC-32 checks.
unread_record_state unread_v1_record_at(const std::string& data, size_t at, size_t& size);
// Its length field, which `data` has room for at `at`.
uint32_t unread_v1_record_length(const std::string& data, size_t at);
