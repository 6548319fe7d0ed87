/*
 * Looks up a SHA-256 engine by name, or picks one by batch size with OpenSSL's as the fallback.
 */
#include "crypto/sha256_core.h"

#include <cstring>

const sha256_engine* sha256_engine_named(const char* name)
{
    if (strcmp(name, "openssl") == 0)
        return &sha256_engine_openssl();
    // A known name can still yield null, when its engine is unavailable.
    if (strcmp(name, "sha-ni") == 0)
        return sha256_engine_shani();
    if (strcmp(name, "avx512-x16") == 0)
        return sha256_engine_avx512();
    return nullptr;
}

const sha256_engine& sha256_engine_best()
{
    static const sha256_engine& best = sha256_engine_shani() ? *sha256_engine_shani() : sha256_engine_openssl();
    return best;
}

const sha256_engine& sha256_engine_for_batch(size_t n)
{
    const sha256_engine* wide = sha256_engine_avx512();
    // With a width of 16, this takes 16 messages if SHA-NI is available, but only 4 otherwise.
    if (wide && (n >= size_t(wide->width) || (!sha256_engine_shani() && 4 * n >= size_t(wide->width))))
        return *wide;
    return sha256_engine_best();
}
