/*
 * Computes HMAC over a given digest, absorbing the padded key only once. The constructor leaves
 * two keyed digests: each context starts from a clone of the inner one, and finishing feeds the
 * inner result to a clone of the outer one. Contexts keep a bare pointer to their algorithm and
 * read its outer digest only when finishing, so the algorithm must outlive them.
 */
#include "crypto/digest_hmac.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <openssl/crypto.h>

#include "common/log.h"

gauge digest_alg_hmac_gauge("digest_alg_hmac");

namespace {

// Big enough for the result of every digest the program has.
constexpr size_t max_hash = 64;

uint64_t checked_len(const digest_alg* alg, uint64_t hlen)
{
    // A result can be truncated but not lengthened; a longer request falls back to the full
    // digest.
    if (!ASSERT(hlen <= alg->hlen))
        return alg->hlen;
    return hlen;
}

} // namespace

digest_alg_hmac::digest_alg_hmac(const digest_alg* inner, const void* key, size_t key_len, uint64_t out_len)
    : mac_alg(inner->blen, checked_len(inner, out_len)), alg(inner)
{
    std::vector<uint8_t> ipad(blen, 0), opad(blen);
    if (key_len > blen) {
        // A key longer than a block is replaced by its digest.
        std::vector<uint8_t> tmp(alg->hlen);
        auto ctx = alg->create();
        ctx->update(key, key_len);
        ctx->final(tmp.data());
        // The rest of the block stays zero: a 20-byte digest in a 64-byte block leaves 44 zero
        // bytes.
        memcpy(ipad.data(), tmp.data(), std::min<uint64_t>(alg->hlen, blen));
        OPENSSL_cleanse(tmp.data(), tmp.size());
    } else if (key_len) {
        memcpy(ipad.data(), key, key_len);
    }
    for (size_t i = 0; i < blen; ++i) {
        // opad comes first, because the next line overwrites the padded key it is derived from.
        opad[i] = ipad[i] ^ 0x5C;
        ipad[i] ^= 0x36;
    }
    inner_keyed_ = alg->create();
    inner_keyed_->update(ipad.data(), ipad.size());
    outer_keyed_ = alg->create();
    outer_keyed_->update(opad.data(), opad.size());
    OPENSSL_cleanse(ipad.data(), ipad.size());
    OPENSSL_cleanse(opad.data(), opad.size());
}

// Cloning both keyed digests lets the copy work without the raw key, which is not kept.
digest_alg_hmac::digest_alg_hmac(const digest_alg_hmac& other)
    : mac_alg(other.blen, other.hlen), gauged<digest_alg_hmac_gauge>(), alg(other.alg),
      inner_keyed_(other.inner_keyed_->clone()), outer_keyed_(other.outer_keyed_->clone())
{
}

// The keyed digests wipe their own state.
digest_alg_hmac::~digest_alg_hmac() = default;

std::unique_ptr<digest_ctx> digest_alg_hmac::create() const
{
    return std::make_unique<digest_ctx_hmac>(this);
}

std::unique_ptr<mac_alg> digest_alg_hmac::clone() const
{
    return std::unique_ptr<mac_alg>(new digest_alg_hmac(*this));
}

digest_ctx_hmac::digest_ctx_hmac(const digest_alg_hmac* a) : digest_ctx(a), hmac_(a), inner_(a->inner_keyed_->clone())
{
}

void digest_ctx_hmac::update(const void* data, size_t len)
{
    inner_->update(data, len);
}

void digest_ctx_hmac::outer(uint8_t* inner, void* out) const
{
    const digest_alg* inner_alg = hmac_->alg;
    auto outer = hmac_->outer_keyed_->clone();
    outer->update(inner, inner_alg->hlen);
    // The digest writes its full length, but `out` need only hold `hlen` bytes. For a 32-byte
    // digest cut to 12, the result goes through `inner`, whose content has already been absorbed,
    // and 12 bytes are copied.
    if (hmac_->hlen < inner_alg->hlen) {
        outer->final_once(inner);
        memcpy(out, inner, hmac_->hlen);
    } else {
        outer->final_once(out);
    }
    OPENSSL_cleanse(inner, inner_alg->hlen);
}

void digest_ctx_hmac::final(void* out) const
{
    // Keeps the inner digest from writing past `tmp`; a refused call gives zeros rather than
    // leaving `out` unset.
    if (!ASSERT(hmac_->alg->hlen <= max_hash)) {
        memset(out, 0, hmac_->hlen);
        return;
    }
    uint8_t tmp[max_hash];
    inner_->final(tmp);
    outer(tmp, out);
}

void digest_ctx_hmac::final_once(void* out)
{
    if (!ASSERT(hmac_->alg->hlen <= max_hash)) {
        memset(out, 0, hmac_->hlen);
        return;
    }
    uint8_t tmp[max_hash];
    inner_->final_once(tmp);
    outer(tmp, out);
}

std::unique_ptr<digest_ctx> digest_ctx_hmac::clone() const
{
    auto c = std::make_unique<digest_ctx_hmac>(hmac_);
    // Replaces the freshly keyed state from the constructor with the running one.
    c->inner_ = inner_->clone();
    return c;
}
