#pragma once

// HMAC-SHA-256 (RFC 2104) for packets, one at a time or a batch at once.
// The key's inner and outer pads are compressed once, when the key is set;
// each message then starts from copies of those two states, so a message
// of n bytes costs its own blocks plus one outer block, and nothing is
// allocated. In a batch the engine runs several messages side by side
// (crypto/sha256_core.h), each with its own key, length and tag length.
//
// Contract, for the transport and its workers:
// - Buffers belong to the caller and stay valid for the call; no alignment
//   is needed. A job's tag must not overlap any job's data: a MAC over
//   another MAC's tag (the relay MAC over the SA's) takes a second batch.
// - Any number of jobs; they may share keys. Keys are only read, so any
//   number of threads may run batches at once with shared keys, as long as
//   no one sets a key meanwhile.
// - The working state lives on the calling thread's stack (about 3 KB) and
//   is wiped before return.

#include <cstddef>
#include <cstdint>

#include "crypto/sha256_core.h"

class hmac_sha256_key {
public:
    hmac_sha256_key() = default;
    hmac_sha256_key(const void* key, size_t len) { set(key, len); }
    ~hmac_sha256_key() { clear(); }
    hmac_sha256_key(const hmac_sha256_key&) = default;
    hmac_sha256_key& operator=(const hmac_sha256_key&) = default;

    // A key longer than a block is replaced by its digest, as RFC 2104 says.
    void set(const void* key, size_t len);
    void clear();

    // The states after the key XOR 0x36 (inner) and XOR 0x5C (outer).
    uint32_t inner[8] = {};
    uint32_t outer[8] = {};
};

struct hmac_sha256_job {
    const hmac_sha256_key* key;
    const uint8_t* data;
    size_t len;
    uint8_t* tag;
    size_t tag_len; // the first 1..32 bytes of the MAC
};

// With the engine sha256_engine_for_batch(n) chooses, or with `e`.
void hmac_sha256_batch(const hmac_sha256_job* jobs, size_t n);
void hmac_sha256_batch(const hmac_sha256_job* jobs, size_t n, const sha256_engine& e);

// One message.
void hmac_sha256(const hmac_sha256_key& key, const void* data, size_t len, uint8_t* tag, size_t tag_len,
                 const sha256_engine& e = sha256_engine_best());
