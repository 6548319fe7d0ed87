#include "crypto/digest_sha0.h"

#include <cstring>

#include <openssl/crypto.h>

constinit const digest_alg_sha0 alg_sha0;

namespace {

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

digest_ctx_sha0::digest_ctx_sha0(const digest_alg* a, const sha0_engine& engine) : digest_ctx(a), engine_(&engine)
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
        engine_->compress(s_.h, s_.buf, 1);
        s_.used = 0;
        p += take;
        len -= take;
    }
    engine_->compress(s_.h, p, len / 64);
    p += len & ~size_t(63);
    len &= 63;
    memcpy(s_.buf, p, len);
    s_.used = len;
}

void digest_ctx_sha0::finish(state& s, uint8_t* out) const
{
    s.buf[s.used++] = 0x80;
    if (s.used > 56) {
        memset(s.buf + s.used, 0, 64 - s.used);
        engine_->compress(s.h, s.buf, 1);
        s.used = 0;
    }
    memset(s.buf + s.used, 0, 56 - s.used);
    store_be32(s.buf + 56, uint32_t(s.bits >> 32));
    store_be32(s.buf + 60, uint32_t(s.bits));
    engine_->compress(s.h, s.buf, 1);
    for (int i = 0; i < 5; ++i)
        store_be32(out + 4 * i, s.h[i]);
}

void digest_ctx_sha0::final(void* out) const
{
    state copy = s_;
    finish(copy, static_cast<uint8_t*>(out));
    OPENSSL_cleanse(&copy, sizeof copy);
}

void digest_ctx_sha0::final_once(void* out)
{
    finish(s_, static_cast<uint8_t*>(out));
}

std::unique_ptr<digest_ctx> digest_ctx_sha0::clone() const
{
    auto c = std::make_unique<digest_ctx_sha0>(alg, *engine_);
    c->s_ = s_;
    return c;
}
