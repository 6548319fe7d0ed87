// SHA256_Transform is deprecated in OpenSSL 3 in favour of the EVP
// interface, which has no way to compress a block into a state of our own.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "crypto/sha256_core.h"

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace {

void compress(uint32_t h[8], const uint8_t* blocks, size_t count)
{
    SHA256_CTX c;
    static_assert(sizeof c.h == 8 * sizeof(uint32_t));
    memcpy(c.h, h, sizeof c.h);
    for (; count; --count, blocks += 64)
        SHA256_Transform(&c, blocks);
    memcpy(h, c.h, sizeof c.h);
    OPENSSL_cleanse(&c, sizeof c);
}

void lanes(sha256_lanes& l, int active, size_t steps)
{
    compress(l.lane[0].h, l.lane[0].p, steps);
    l.lane[0].p += 64 * steps;
}

const sha256_engine engine = {"openssl", compress, lanes, 1};

} // namespace

const sha256_engine& sha256_engine_openssl()
{
    return engine;
}
