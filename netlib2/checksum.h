#pragma once

// The Internet checksum (RFC 1071), its building blocks, and its incremental
// update after a rewrite (RFC 1624).
//
// Words are read in memory order, so a checksum comes back in the order in
// which it is stored into a header: memcpy it into the field.

#include <cstddef>
#include <cstdint>

// The complemented, folded ones'-complement sum of `len` bytes; a last odd
// byte counts as a word whose second byte is zero.
uint16_t netlib_checksum(const void* buf, size_t len);

// A running sum plus the buffer's words. The running sum given must stay
// below 2^31 (an assertion). The result comes back with its carries folded
// in, which changes no checksum made from it, so it can be fed to the next
// call however long the buffers are.
uint32_t netlib_sum_add(const void* buf, size_t len, uint32_t sum);

// A running sum plus each new word plus the complement of each old word:
// what the sum of a region gains when `old_bytes` become `new_bytes`. Same
// bounds as netlib_sum_add.
uint32_t netlib_sum_replace(const void* old_bytes, const void* new_bytes, size_t len, uint32_t sum);

// Folds a running sum to 16 bits, not complemented.
uint16_t netlib_sum_fold(uint64_t sum);

// The running sum of the IPv6 pseudo-header (RFC 8200, 8.1): the two
// addresses, the upper-layer length as 32 bits and the next header.
uint32_t netlib_ip6_pseudo_sum(const uint8_t src[16], const uint8_t dst[16], uint32_t upper_len,
                               uint8_t next_header);

// The checksum field of the UDP datagram of `len` bytes at `udp` (its own
// checksum field counted as zero) sent from `src` to `dst` over IPv6. Never
// 0: IPv6 has no "no checksum", so a sum of 0 goes out in its other form
// 0xFFFF (RFC 8200, 8.1).
uint16_t netlib_udp6_checksum(const uint8_t src[16], const uint8_t dst[16], const uint8_t* udp, size_t len);

// Updates the checksum field `check` (inside `raw`) after the `len` bytes at
// `start` changed. `copy` holds the buffer as it was before the change at
// the same offsets as `raw`; both have `size` bytes. The checksum covers a
// region that starts at `hdr`. Only the changed words are summed. An
// argument outside these bounds asserts and leaves the field unchanged.
void netlib_fix_checksums(void* check, const uint8_t* copy, uint8_t* raw, int size,
                          const uint8_t* hdr, const uint8_t* start, int len);
