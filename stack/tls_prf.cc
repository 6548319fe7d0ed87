/*
 * Derives key bytes by running an HMAC chain twice over the same output, once with MD5 and the
 * first half of the secret, once with SHA-1 and the second. tls_prf zeroes the buffer first and
 * each pass XORs its stream in, so the result combines both.
 */
#include "stack/tls_prf.h"

#include "crypto/digest_hmac.h"
#include "crypto/digest_openssl.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// XORs P_hash(secret, seed) into `out`.
bool p_hash_xor(const digest_alg* inner, std::string_view secret, std::string_view seed, uint8_t* out, size_t len)
{
    digest_alg_hmac mac(inner, secret.data(), secret.size(), inner->hlen);
    const size_t h = size_t(inner->hlen);
    uint8_t a[64];
    uint8_t block[64];

    // A(1) = HMAC(secret, seed); A(i) = HMAC(secret, A(i-1)).
    std::unique_ptr<digest_ctx> ctx = mac.create();
    if (!ctx)
        return false;
    ctx->update(seed.data(), seed.size());
    ctx->final(a);
    for (size_t done = 0; done < len;) {
        std::unique_ptr<digest_ctx> c = mac.create();
        std::unique_ptr<digest_ctx> next = mac.create();
        if (!c || !next)
            return false;
        c->update(a, h);
        c->update(seed.data(), seed.size());
        c->final(block);
        // The last block is cut to what is left: 48 bytes take 16 + 16 + 16 from MD5 and 20 + 20 +
        // 8 from SHA-1.
        size_t n = std::min(h, len - done);
        for (size_t i = 0; i < n; i++)
            out[done + i] ^= block[i];
        done += n;
        next->update(a, h);
        next->final(a);
    }
    OPENSSL_cleanse(a, sizeof a);
    OPENSSL_cleanse(block, sizeof block);
    return true;
}

} // namespace

bool tls_prf(std::string_view secret, std::string_view label, std::string_view seed, uint8_t* out, size_t out_len)
{
    std::string label_seed;
    label_seed.reserve(label.size() + seed.size());
    label_seed.append(label).append(seed);
    // Rounded up, so a 5-byte secret gives half = 3: bytes 0 to 2 and bytes 2 to 4.
    size_t half = (secret.size() + 1) / 2;
    std::memset(out, 0, out_len);
    bool ok = p_hash_xor(&alg_md5, secret.substr(0, half), label_seed, out, out_len) &&
        p_hash_xor(&alg_sha1, secret.substr(secret.size() - half), label_seed, out, out_len);
    // A failed pass may leave a partial stream in out, so it is wiped.
    if (!ok)
        OPENSSL_cleanse(out, out_len);
    return ok;
}
