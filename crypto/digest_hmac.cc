#include "crypto/digest_hmac.h"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>

#include "common/log.h"

gauge digest_alg_hmac_gauge("digest_alg_hmac");

namespace {

// Big enough for the result of every digest the program has.
constexpr size_t max_hash = 64;

uint64_t checked_len(const digest_alg* alg, uint64_t hlen)
{
    if (!ASSERT(hlen <= alg->hlen))
        return alg->hlen;
    return hlen;
}

} // namespace

digest_alg_hmac::digest_alg_hmac(const digest_alg* inner, const void* key, size_t key_len, uint64_t out_len)
    : mac_alg(inner->blen, checked_len(inner, out_len)), alg(inner), ipad_(inner->blen, 0), opad_(inner->blen)
{
    if (key_len > blen) {
        // A key longer than a block is replaced by its digest.
        std::vector<uint8_t> tmp(alg->hlen);
        auto ctx = alg->create();
        ctx->update(key, key_len);
        ctx->final(tmp.data());
        memcpy(ipad_.data(), tmp.data(), std::min<uint64_t>(alg->hlen, blen));
        OPENSSL_cleanse(tmp.data(), tmp.size());
    } else if (key_len) {
        memcpy(ipad_.data(), key, key_len);
    }
    for (size_t i = 0; i < blen; ++i) {
        opad_[i] = ipad_[i] ^ 0x5C;
        ipad_[i] ^= 0x36;
    }
}

digest_alg_hmac::digest_alg_hmac(const digest_alg_hmac& other)
    : mac_alg(other.blen, other.hlen), gauged<digest_alg_hmac_gauge>(), alg(other.alg), ipad_(other.ipad_),
      opad_(other.opad_)
{
}

digest_alg_hmac::~digest_alg_hmac()
{
    OPENSSL_cleanse(ipad_.data(), ipad_.size());
    OPENSSL_cleanse(opad_.data(), opad_.size());
}

std::unique_ptr<digest_ctx> digest_alg_hmac::create() const
{
    return std::make_unique<digest_ctx_hmac>(this);
}

std::unique_ptr<mac_alg> digest_alg_hmac::clone() const
{
    return std::unique_ptr<mac_alg>(new digest_alg_hmac(*this));
}

digest_ctx_hmac::digest_ctx_hmac(const digest_alg_hmac* a) : digest_ctx(a), hmac_(a), inner_(a->alg->create())
{
    inner_->update(a->ipad_.data(), a->ipad_.size());
}

void digest_ctx_hmac::update(const void* data, size_t len)
{
    inner_->update(data, len);
}

void digest_ctx_hmac::final(void* out) const
{
    const digest_alg* inner_alg = hmac_->alg;
    if (!ASSERT(inner_alg->hlen <= max_hash)) {
        memset(out, 0, hmac_->hlen);
        return;
    }
    uint8_t tmp[max_hash];
    inner_->final(tmp);
    auto outer = inner_alg->create();
    outer->update(hmac_->opad_.data(), hmac_->opad_.size());
    outer->update(tmp, inner_alg->hlen);
    if (hmac_->hlen < inner_alg->hlen) {
        outer->final(tmp);
        memcpy(out, tmp, hmac_->hlen);
    } else {
        outer->final(out);
    }
    OPENSSL_cleanse(tmp, sizeof tmp);
}
