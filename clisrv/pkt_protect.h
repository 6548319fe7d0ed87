#pragma once

// The protected packet format that the login's key agreement, the peer links
// and the control connection all speak:
//
//   bytes 0..3   big-endian u32: the number of bytes that follow this word,
//                or a fixed identifier (a session or link id on UDP)
//   bytes 4..7   big-endian u32: the sender's sequence number
//   8..          AES-256-CBC of payload || (pad - 1) zero bytes || pad,
//                pad = 1..16, so at least one whole block
//   next 16      the IV, unpredictable per packet (pkt_iv.h)
//   last m       the MAC over everything before it (encrypt, then MAC)
//
// Without a cipher (MAC-only) the payload stays in the clear behind the
// 8-byte header and no padding or IV is sent. The functions work in place on
// a record whose first 8 bytes are header space; they keep no state, so the
// owners keep sequence numbers and keys.

#include <cstddef>
#include <cstdint>

#include "common/msg.h"

class cipher_ctx;
class mac_alg;
class pkt_iv;

// The most that pkt_protect appends to a record: the padding, the IV and the
// longest MAC in use.
constexpr size_t pkt_max_mac = 64;
constexpr size_t pkt_protect_room = 16 + 16 + pkt_max_mac;

// Encrypts (when `cipher` is set, with an IV from `iv`, the sender's own) and
// authenticates `rec` in place. The first header word is `*fixed_word` when
// given, else the new length − 4. False (after an assertion, record
// unchanged) when `rec` is shorter than 8 bytes, or a cipher comes without
// an IV source. The payload may hold a password in the clear (the control
// connection's requests): a record without pkt_protect_room behind its end
// moves to a larger block by hand and the old block is wiped, so that no
// freed block keeps the clear text.
bool pkt_protect(bytes& rec, cipher_ctx* cipher, pkt_iv* iv, const mac_alg& mac, const uint32_t* fixed_word,
    uint32_t seq);

// Checks and decrypts `rec` in place and cuts it to the 8 header bytes and
// the payload; `seq` receives the sequence number. False for a short or
// misaligned packet, a MAC that differs (compared in constant time) or bad
// padding; the record's contents are then undefined and `seq` unchanged.
// The first header word is not examined.
bool pkt_unprotect(bytes& rec, cipher_ctx* cipher, const mac_alg& mac, uint32_t& seq);

// Writes big-endian `v` at `p`.
void pkt_put_u32(char* p, uint32_t v);
uint32_t pkt_get_u32(const char* p);
