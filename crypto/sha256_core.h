#pragma once

// The SHA-256 compression function (FIPS 180-4) under the packet HMAC of
// crypto/hmac_sha256_batch.h, with interchangeable engines like the AES
// ones: OpenSSL's block function, the processor's SHA instructions where it
// has them (one message at a time or four side by side), and sixteen
// messages side by side on AVX-512.

#include <cstddef>
#include <cstdint>

// One message's compression in progress: its state (H0..H7) and the blocks
// still to compress from `p`.
struct sha256_lane {
    uint32_t h[8];
    const uint8_t* p;
    size_t left;
};

struct sha256_lanes {
    static constexpr int max = 16;
    sha256_lane lane[max];
};

// Compresses `steps` blocks into each of the first `active` lanes (at most
// the engine's width), advancing `p`; the caller counts `left` down.
using sha256_lane_kernel = void (*)(sha256_lanes& l, int active, size_t steps);

struct sha256_engine {
    const char* name;
    // Compresses `count` 64-byte blocks into the state.
    void (*compress)(uint32_t h[8], const uint8_t* blocks, size_t count);
    sha256_lane_kernel lanes;
    int width; // how many lanes `lanes` runs side by side
};

// OpenSSL's own block function (assembly with whatever vector extensions
// the processor has): the fallback.
const sha256_engine& sha256_engine_openssl();

// The SHA instructions, several messages side by side: each instruction's
// result comes several cycles after it starts, and one message's rounds
// all wait on each other, so interleaving messages fills those cycles.
// Null when the processor lacks them.
const sha256_engine* sha256_engine_shani();

// Sixteen messages side by side on AVX-512, one per 32-bit lane, with the
// general vector units; a single message goes to the engines above.
const sha256_engine* sha256_engine_avx512();

// The engine called `name` ("openssl", "sha-ni", "avx512-x16"); null when
// the name is unknown or the processor cannot run it.
const sha256_engine* sha256_engine_named(const char* name);

// The fastest engine for one message at a time, chosen once.
const sha256_engine& sha256_engine_best();

// The fastest engine for a batch of `n` messages: the sixteen-lane one
// only when the batch fills its lanes (or, lacking the SHA instructions,
// at least a quarter of them), since idle lanes cost as much as busy ones.
const sha256_engine& sha256_engine_for_batch(size_t n);
