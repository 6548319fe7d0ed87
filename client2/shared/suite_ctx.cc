/*
 * Runs a key agreement and then protects records with its result. suite_init fills the own public
 * value and nonce, the owner supplies the peer's, and derive_keys passes the derived material to
 * set_keys, which builds the cipher and MAC and sets `ready`. Until then protect and unprotect
 * leave the payload as it is.
 */
#include "client2/shared/suite_ctx.h"

#include <openssl/crypto.h>

#include "clisrv/pkt_protect.h"
#include "common/log.h"
#include "crypto/cipher_aes.h"
#include "crypto/cipher_mod_cbc.h"
#include "crypto/dh.h"
#include "crypto/digest_hmac.h"
#include "crypto/random.h"

gauge suite_ctx_gauge("suite_ctx");

namespace {

void wipe(bytes& s)
{
    // A plain memset before the clear could be optimised away.
    OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

} // namespace

suite_ctx::suite_ctx(const suite_params& params, dh_keypair& pair) : keypair(&pair), params_(params) {}

suite_ctx::~suite_ctx()
{
    wipe(km);
}

bool suite_ctx::set_keys(const bytes& key_material)
{
    if (key_material.size() < params_.needed_len)
        return false;
    // derive_keys passes `km` itself; wiping it here would destroy the keys about to be used.
    if (&key_material != &km) {
        wipe(km);
        km = key_material;
    }
    const uint8_t* k = reinterpret_cast<const uint8_t*>(km.data());
    cipher_ = std::make_unique<cbc>(alg_aes.create_key(256, 0, k));
    mac_ = std::make_unique<digest_alg_hmac>(params_.digest, k + 32, params_.mac_key_len, params_.mac_len);
    ready = true;
    return true;
}

bool suite_ctx::derive_keys(bool wipe_after)
{
    if (!ASSERT(nx.size() && ny.size() && gx.bytes() && gy.bytes()))
        return false;
    bignum z;
    if (!dh_compute_shared(z, *keypair->group, keypair->priv, keypair->pub, gy))
        return false;
    bytes zk = z.to_bytes();
    digest_alg_hmac prf(params_.digest, zk.data(), zk.size(), params_.digest->hlen);
    wipe(zk);
    // Both sides must hash the nonces in the same order, so they need opposite `initiator` values.
    const bytes& first = initiator ? nx : ny;
    const bytes& second = initiator ? ny : nx;
    bytes out;
    wipe(km);
    // Each round hashes all material so far, both nonces and the counter. With 20-byte digests and
    // 60 bytes wanted, it runs three times.
    for (uint8_t counter = 1; km.size() < params_.derived_len; counter++) {
        auto ctx = prf.create();
        ctx->update(km.data(), km.size());
        ctx->update(first.data(), first.size());
        ctx->update(second.data(), second.size());
        ctx->update(&counter, 1);
        digest_final_string(*ctx, out);
        km += out;
    }
    wipe(out);
    bool ok = set_keys(km);
    if (wipe_after)
        wipe(km);
    return ok;
}

bool suite_ctx::protect(bytes& rec)
{
    if (!ready) {
        if (!ASSERT(rec.size() >= 4))
            return false;
        // The length leaves out its own 4 bytes: an 18-byte record gets 14.
        pkt_put_u32(rec.data(), static_cast<uint32_t>(rec.size() - 4));
        return true;
    }
    if (!pkt_protect(rec, cipher_.get(), &iv_, *mac_, fixed_header ? &sid : nullptr, tseq))
        return false;
    // Advances only on success, so a failed record uses up no number.
    tseq++;
    return true;
}

bool suite_ctx::unprotect(bytes& rec)
{
    if (!ready)
        return true;
    return pkt_unprotect(rec, cipher_.get(), *mac_, rseq);
}

void suite_init(suite_ctx& suite)
{
    // The pair must exist before its public value is copied.
    dh_keypair_ensure(*suite.keypair);
    suite.gx = suite.keypair->pub;
    uint32_t r;
    random_bytes(&r, sizeof r);
    random_string(suite.nx, 64 + (r & 31));
}
