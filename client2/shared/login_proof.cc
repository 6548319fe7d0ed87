/*
 * Derives a password proof in two steps: SHA-256 over the protocol version and two pairs of
 * context values, then HMAC-SHA-256 of that digest keyed with the password. Contexts holding the
 * pairs mirrored yield equal digests when called with opposite own_first.
 */
#include "client2/shared/login_proof.h"

#include <openssl/crypto.h>

#include "crypto/digest_hmac.h"
#include "crypto/digest_openssl.h"

bytes login_digest(const suite_ctx& s, bool own_first)
{
    bytes t;
    msg_put_u8(t, login_protocol_version);
    msg_put_string(t, own_first ? s.nx : s.ny);
    msg_put_string(t, own_first ? s.ny : s.nx);
    bn_write(t, own_first ? s.gx : s.gy);
    bn_write(t, own_first ? s.gy : s.gx);
    auto ctx = alg_sha256.create();
    ctx->update(t.data(), t.size());
    bytes out;
    digest_final_string(*ctx, out);
    return out;
}

bytes login_pass_proof(const std::string& pass, const bytes& digest)
{
    digest_alg_hmac hmac(&alg_sha256, pass.data(), pass.size(), alg_sha256.hlen);
    auto ctx = hmac.create();
    ctx->update(digest.data(), digest.size());
    bytes out;
    digest_final_string(*ctx, out);
    return out;
}

bool login_proof_equal(const bytes& a, const bytes& b)
{
    // Comparing the sizes first keeps CRYPTO_memcmp within both buffers.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
