#pragma once

// The AES block function (FIPS 197) under `cipher_key_aes`: one key schedule
// format and interchangeable engines that compute on it. The schedules hold
// the round keys in the byte order of the state, which is what the AES
// instructions read; the portable engine loads them as big-endian words.

#include <cstddef>
#include <cstdint>

struct aes_schedule {
    // Encryption round keys, then the round keys of the equivalent inverse
    // cipher (reverse order, InvMixColumns on all but the first and last).
    alignas(16) uint8_t enc[15 * 16];
    alignas(16) uint8_t dec[15 * 16];
    int rounds; // 10, 12 or 14
};

// Expands a 16-, 24- or 32-byte key into both schedules.
void aes_expand_key(aes_schedule& ks, const uint8_t* key, size_t key_len);

using aes_cbc_fn = void (*)(const aes_schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv);

struct aes_lanes; // crypto/aes_lanes.h
using aes_lane_kernel = void (*)(aes_lanes& l, int active, size_t steps, int rounds);

// One way to compute AES. The CBC functions work on whole blocks, accept
// in == out and read the 16-byte `iv` before writing anything; decryption
// runs several blocks of a packet at once wherever the engine can. An
// engine with `lanes` encrypts batches through up to `lane_width` CBC
// chains side by side (crypto/aes_batch.h, crypto/aes_lanes.h); without,
// a batch goes one packet after another.
struct aes_engine {
    const char* name;
    void (*encrypt)(const aes_schedule& ks, const uint8_t* in, uint8_t* out);
    void (*decrypt)(const aes_schedule& ks, const uint8_t* in, uint8_t* out);
    aes_cbc_fn cbc_encrypt;
    aes_cbc_fn cbc_decrypt;
    aes_lane_kernel lanes;
    int lane_width;
};

// Portable C++ that computes the S-box arithmetically on whole words,
// without lookup tables, so its timing does not depend on key or data
// through the cache. The last fallback: slow, but it runs anywhere.
extern const aes_engine aes_engine_portable;

// The engines below are null when the processor cannot run them.

// SSSE3 byte shuffles as 16-entry tables held in registers ("vector
// permute"): constant time like the portable engine and ten to twenty
// times faster (one packet's CBC encryption, which waits on each block,
// gains least); for x86-64 processors without AES instructions.
const aes_engine* aes_engine_vperm();
// The processor's AES instructions on one 128-bit block at a time.
const aes_engine* aes_engine_ni();
// The AES instructions on two (AVX2) or four (AVX-512) blocks per
// instruction. Only batches and decryption gain: CBC encryption of one
// packet waits on each block in turn, so it stays as aes-ni does it.
const aes_engine* aes_engine_vaes_avx2();
const aes_engine* aes_engine_vaes_avx512();

// The engine called `name` ("portable", "vperm", "aes-ni", "vaes-avx2",
// "vaes-avx512"); null when the name is unknown or the processor cannot
// run it. Tests and benchmarks force an engine with it.
const aes_engine* aes_engine_named(const char* name);

// The fastest engine this processor runs, chosen once.
const aes_engine& aes_engine_best();

// The fastest engine that does without the AES instructions: what a
// processor lacking them gets from aes_engine_best().
const aes_engine& aes_engine_best_without_aes_instructions();
