#include "crypto/digest_sha0.h"

#include <cstring>

#include <openssl/crypto.h>

constinit const digest_alg_sha0 alg_sha0;

namespace {

inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline void store_be32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace

std::unique_ptr<digest_ctx> digest_alg_sha0::create() const
{
    return std::make_unique<digest_ctx_sha0>(this);
}

digest_ctx_sha0::digest_ctx_sha0(const digest_alg* a) : digest_ctx(a)
{
    s_.h[0] = 0x67452301;
    s_.h[1] = 0xEFCDAB89;
    s_.h[2] = 0x98BADCFE;
    s_.h[3] = 0x10325476;
    s_.h[4] = 0xC3D2E1F0;
    s_.bits = 0;
    s_.used = 0;
}

digest_ctx_sha0::~digest_ctx_sha0()
{
    // An HMAC's inner state is as good as its key.
    OPENSSL_cleanse(&s_, sizeof s_);
}

void digest_ctx_sha0::compress(uint32_t h[5], const uint8_t* block)
{
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = load_be32(block + 4 * t);
    // The original schedule: plain XOR, no rotation. This one line is the
    // whole difference from SHA-1.
    for (int t = 16; t < 80; ++t)
        w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];

    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    auto step = [&](uint32_t f, uint32_t k, uint32_t wt) {
        uint32_t t = rol(a, 5) + f + e + k + wt;
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    };
    int t = 0;
    for (; t < 20; ++t)
        step((b & c) | (~b & d), 0x5A827999, w[t]);
    for (; t < 40; ++t)
        step(b ^ c ^ d, 0x6ED9EBA1, w[t]);
    for (; t < 60; ++t)
        step((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[t]);
    for (; t < 80; ++t)
        step(b ^ c ^ d, 0xCA62C1D6, w[t]);
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

void digest_ctx_sha0::update(const void* data, size_t len)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    s_.bits += uint64_t(len) << 3;
    if (s_.used) {
        size_t take = 64 - s_.used;
        if (len < take) {
            memcpy(s_.buf + s_.used, p, len);
            s_.used += len;
            return;
        }
        memcpy(s_.buf + s_.used, p, take);
        compress(s_.h, s_.buf);
        s_.used = 0;
        p += take;
        len -= take;
    }
    for (; len >= 64; p += 64, len -= 64)
        compress(s_.h, p);
    memcpy(s_.buf, p, len);
    s_.used = len;
}

void digest_ctx_sha0::finish(state& s, uint8_t* out)
{
    s.buf[s.used++] = 0x80;
    if (s.used > 56) {
        memset(s.buf + s.used, 0, 64 - s.used);
        compress(s.h, s.buf);
        s.used = 0;
    }
    memset(s.buf + s.used, 0, 56 - s.used);
    store_be32(s.buf + 56, uint32_t(s.bits >> 32));
    store_be32(s.buf + 60, uint32_t(s.bits));
    compress(s.h, s.buf);
    for (int i = 0; i < 5; ++i)
        store_be32(out + 4 * i, s.h[i]);
}

void digest_ctx_sha0::final(void* out) const
{
    state copy = s_;
    finish(copy, static_cast<uint8_t*>(out));
    OPENSSL_cleanse(&copy, sizeof copy);
}
