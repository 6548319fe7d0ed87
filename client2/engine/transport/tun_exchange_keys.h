#pragma once

// The cryptography of the tunnel key exchange, free of any tunnel: the
// digest H of a tunnel protocol version, the key derivation, the proof data
// that ties an authentication to the key exchange before it, the inputs of
// the RSA and password proofs, and the option negotiation.
//
// Version 1 uses SHA-1, version 2 SHA-256. From the two nonces (initiator's
// first), the shared secret Z and the two SPIs (initiator's first):
//
//   S = HMAC-H(key N, Z)        N = nonce_i || nonce_r
//   K = expand(S, L)            L = N || u16 spi_i || u16 spi_r
//
// where expand is HMAC-H counter-mode expansion (T1 = HMAC(S, L || 1),
// Ti = HMAC(S, T(i-1) || L || i)), cut to 104 bytes (v1) or 128 (v2): the
// key material of the association of the initiator's SPI, then that of
// the responder's.

#include "common/msg.h"
#include "crypto/bignum.h"
#include "crypto/rsa.h"

#include <cstdint>

class digest_alg;

const digest_alg& xhg_digest(uint32_t version);
// Bytes of key material for both associations: 104 for version 1, 128 for 2.
size_t xhg_key_length(uint32_t version);
// Bytes of one association's material: 52 or 64.
size_t xhg_sa_key_length(uint32_t version);

bytes xhg_hash(const digest_alg& h, const bytes& data);
bytes xhg_hmac(const digest_alg& h, const bytes& key, const bytes& data);

// Appends expand(S, L) of at least `n` bytes, in whole blocks, to `out`.
void xhg_expand(const bytes& s, const bytes& l, size_t n, const digest_alg& h, bytes& out);

// K of the version's length. Intermediate secrets are wiped.
bytes xhg_derive(uint32_t version, const bytes& nonce_i, const bytes& nonce_r, const bytes& z, uint16_t spi_i,
                 uint16_t spi_r);

// Proof data of one side: H(u16 spi_a, u16 spi_b, u32 1, len + nonce_a,
// len + nonce_b, pub_a, pub_b). With a = own, b = peer it is this side's
// proof; swapped, the peer's. Each side's own proof is the other's peer
// proof.
bytes xhg_proof(uint32_t version, uint16_t spi_a, uint16_t spi_b, const bytes& nonce_a, const bytes& nonce_b,
                const bignum& pub_a, const bignum& pub_b);

// The authentication input T: u16 spi_a, u16 spi_b, len + id_a, len + id_b,
// u8 auth type, len + proof. The signer builds it with its own values
// first; the verifier with the signer's.
bytes xhg_auth_input(uint16_t spi_a, uint16_t spi_b, const std::string& id_a, const std::string& id_b, uint8_t t,
                     const bytes& proof);

// A key a peer may authenticate with: an odd exponent of at least 3 and a
// modulus of at least 1024 bits.
bool xhg_rsa_key_acceptable(const rsa_pubkey& key);

// Equal length and bytes, compared in constant time over the length.
bool xhg_equal(const bytes& a, const bytes& b);

// Overwrites and empties a string that held a secret.
void xhg_wipe(bytes& s);

// The options of a CE, each two-bit field (bits 0-1 encryption, 2-3
// compression; 1 on, 2 off, 3 either) from E, what this side wants, P,
// what the peer offered, and C, what the current association has: E
// either takes P, or C when P is either too; otherwise E holds when P is
// either or agrees, else C.
uint32_t xhg_negotiate(uint32_t e, uint32_t p, uint32_t c);

// Status bits of a CE: 0x1000 when E and P share no encryption bit, 0x2000
// when they share no compression bit.
enum : uint32_t {
    XHG_st_method = 0x01,     // the two ends use different authentication methods
    XHG_st_rejected = 0x02,   // this side rejected the peer's proof
    XHG_st_refused = 0x04,    // the peer rejected this side's proof
    XHG_st_untrusted = 0x08,  // the peer's key is stored but not trusted
    XHG_st_new_key = 0x10,    // the peer presented another key than the stored one
    XHG_st_enc = 0x1000,
    XHG_st_zip = 0x2000,
};
uint32_t xhg_mismatch_bits(uint32_t e, uint32_t p);
