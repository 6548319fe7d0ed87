#pragma once

// The record protection of one direction of the own TLS pipe: TLS 1.0 block
// protection (MAC, then pad, then encrypt) with HMAC-SHA-1 and AES-256-CBC.
// The IV is implicit, as in TLS 1.0: each record chains from the last
// ciphertext block of the one before it in the same direction.

#include "common/msg.h"
#include "crypto/cipher_mod_cbc.h"
#include "crypto/digest_hmac.h"

#include <cstdint>
#include <memory>
#include <string_view>

constexpr size_t ssl_mac_len = 20;
constexpr size_t ssl_block_len = 16;
constexpr size_t ssl_mac_key_len = 20;
constexpr size_t ssl_key_len = 32;
// What protection adds to a plaintext at most: the MAC and a full block of
// padding.
constexpr size_t ssl_max_overhead = ssl_mac_len + ssl_block_len;

class ssl_cipher_state {
public:
    // Null when a MAC or key cannot be made from the given bytes.
    static std::unique_ptr<ssl_cipher_state> create(std::string_view mac_key, std::string_view key,
        std::string_view iv);
    ~ssl_cipher_state();

    std::unique_ptr<digest_alg_hmac> mac;
    std::unique_ptr<cbc> cipher;
    // The record sequence number, big-endian, as it enters the MAC.
    uint8_t seq[8] = {};
    uint8_t iv[ssl_block_len] = {};

    // Computes the record MAC over seq, the header with `plain_len` and the
    // plaintext. False when no MAC context can be made.
    bool compute_mac(const uint8_t* header, const uint8_t* plain, size_t plain_len, uint8_t* out) const;
    void next_seq();
};

// Protects in place the record that starts at `offset` of `buf`: its 5-byte
// header (type and version set) and then the plaintext up to the end of
// `buf`. Appends MAC and padding, encrypts and sets the length field.
// Without a state the record stays plain and only the length is set. False
// when no MAC can be computed.
bool tls_encrypt(ssl_cipher_state* st, bytes& buf, size_t offset);

// Unprotects in place the record at `rec` whose fragment holds `frag_len`
// bytes; on success `frag_len` becomes the plaintext length. Returns 0, or
// the alert to send: 20 (bad_record_mac) for any fault of length, padding or
// MAC alike, 80 when no MAC can be computed.
int tls_decrypt(ssl_cipher_state* st, uint8_t* rec, size_t& frag_len);
