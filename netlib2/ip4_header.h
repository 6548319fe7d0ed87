#pragma once

// IPv4 headers that the packet library builds, and the identification
// counter they share.

#include <cstdint>

#include "netlib2/nethdr.h"

// The next IPv4 identification: a process-wide counter that starts at 13 and
// grows by one (modulo 2^16) with every header built here.
uint16_t ip4_ident_next();

// Writes a 20-byte IPv4 header (TTL 255, protocol 17, no options, no
// fragmentation) in front of `hdr->data`, which holds a UDP datagram whose
// checksum the caller has written already. `src` and `dst` are in network
// order. On success `data` starts at the new header and covers the whole
// packet, `l3`..`l3_end` is the header, and the result is true. False when
// fewer than 20 bytes lie between `hdr->head` and `data` (a null `head`
// leaves no room); the descriptor is then unchanged.
bool netlib_push_ip4_header(nethdr* hdr, uint32_t src, uint32_t dst);

// Writes a 20-byte IPv4 header at `p` (which needs 20 bytes) for a payload
// of `payload_len` bytes, with its checksum.
void ip4_write_header(uint8_t* p, uint16_t payload_len, uint8_t ttl, uint8_t proto, uint32_t src,
                      uint32_t dst);
