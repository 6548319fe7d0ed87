#pragma once

// The records of the file of unread chat messages (unread_chats.h) as its
// bytes hold them: a type byte, a big-endian u32 length, the payload and a
// CRC-32 of the three. Whether a record there is whole and checks, and
// where reading may go on after one that is damaged.

#include <cstddef>
#include <cstdint>
#include <string>

// The type byte, the length and the checksum around a payload.
inline constexpr size_t unread_record_overhead = 1 + 4 + 4;

// The CRC-32 of `size` bytes, as a record's last four bytes hold it.
uint32_t unread_record_checksum(const char* data, size_t size);

// The length field of a record at `at`, which has room for it.
uint32_t unread_record_length(const std::string& data, size_t at);

enum class unread_record_state {
    sound,     // whole, its checksum checks
    cut_short, // it runs past the end of the data (or its length does)
    damaged,   // whole, with a wrong checksum
};

// The record at `at` of `data` (before its end); `size` gets its size
// when it is whole.
unread_record_state unread_record_at(const std::string& data, size_t at, size_t& size);

// Where reading may go on after a record at `at` that is not sound: the
// first offset past it where a sound record starts and the records after
// it, each sound, chain to the end of the data or to a record cut short
// (a kill during an append). std::string::npos when there is none, so that
// bytes of a damaged stretch are never taken for a record because one
// checksum matched by chance. Every offset's checksum is worked out at
// most once, each from checksums kept every 64 bytes: a file of the store's
// limit full of lengths that chain does not hold the program for minutes.
size_t unread_resync(const std::string& data, size_t at);
