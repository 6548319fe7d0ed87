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

// One way to compute AES. The CBC functions work on whole blocks, accept
// in == out and read the 16-byte `iv` before writing anything.
struct aes_engine {
    const char* name;
    void (*encrypt)(const aes_schedule& ks, const uint8_t* in, uint8_t* out);
    void (*decrypt)(const aes_schedule& ks, const uint8_t* in, uint8_t* out);
    void (*cbc_encrypt)(const aes_schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv);
    void (*cbc_decrypt)(const aes_schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv);
};

// Portable C++ that computes the S-box arithmetically, without lookup
// tables, so its timing does not depend on key or data through the cache.
extern const aes_engine aes_engine_portable;

// The processor's AES instructions; null when the processor has none.
const aes_engine* aes_engine_ni();

// The fastest engine this processor runs, chosen once.
const aes_engine& aes_engine_best();
