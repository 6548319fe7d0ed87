/*
 * Turns a protocol version, nonces, SPIs and a shared secret into keys, and builds the byte
 * strings that the two ends hash, sign or compare. The functions keep no state: the version picks
 * digest and lengths, xhg_derive runs xhg_hmac and then xhg_expand, and xhg_proof hashes through
 * xhg_hash. Both ends must feed the same values in the same order, or their results differ. Option
 * fields are settled separately, by plain bit arithmetic.
 */
#include "client2/engine/transport/tun_exchange_keys.h"

#include "crypto/digest_hmac.h"
#include "crypto/digest_openssl.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

const digest_alg& xhg_digest(uint32_t version)
{
    // Every value but 1 gets SHA-256; xhg_read_ke lets only versions 1 and 2 in from the wire.
    if (version == 1)
        return alg_sha1;
    return alg_sha256;
}

size_t xhg_key_length(uint32_t version)
{
    return 2 * xhg_sa_key_length(version);
}

size_t xhg_sa_key_length(uint32_t version)
{
    // AES-256 key, then the MAC key: 20 bytes for HMAC-SHA-1, 32 for SHA-256.
    return version == 1 ? 32 + 20 : 32 + 32;
}

bytes xhg_hash(const digest_alg& h, const bytes& data)
{
    auto ctx = h.create();
    ctx->update(data.data(), data.size());
    bytes out;
    digest_final_string(*ctx, out);
    return out;
}

bytes xhg_hmac(const digest_alg& h, const bytes& key, const bytes& data)
{
    digest_alg_hmac mac(&h, key.data(), key.size(), h.hlen);
    auto ctx = mac.create();
    ctx->update(data.data(), data.size());
    bytes out;
    digest_final_string(*ctx, out);
    return out;
}

void xhg_expand(const bytes& s, const bytes& l, size_t n, const digest_alg& h, bytes& out)
{
    digest_alg_hmac mac(&h, s.data(), s.size(), h.hlen);
    bytes t;
    size_t made = 0;
    // `t` is empty in the first round, so T1 covers only L and the counter. Whole blocks are
    // appended: 104 bytes asked of SHA-1 take six rounds of 20, giving 120, while 128 of SHA-256
    // take exactly four of 32. The counter is one byte, so `n` must stay within 255 blocks.
    for (uint8_t i = 1; made < n; ++i) {
        auto ctx = mac.create();
        ctx->update(t.data(), t.size());
        ctx->update(l.data(), l.size());
        ctx->update(&i, 1);
        digest_final_string(*ctx, t);
        out += t;
        made += t.size();
    }
    xhg_wipe(t);
}

bytes xhg_derive(uint32_t version, const bytes& nonce_i, const bytes& nonce_r, const bytes& z, uint16_t spi_i,
                 uint16_t spi_r)
{
    const digest_alg& h = xhg_digest(version);
    // The initiator's nonce comes first on both ends, whichever side is running this; swapping
    // them would give each end different keys.
    bytes n = nonce_i + nonce_r;
    bytes s = xhg_hmac(h, n, z);
    bytes l = n;
    msg_put_u16(l, spi_i);
    msg_put_u16(l, spi_r);
    bytes k;
    xhg_expand(s, l, xhg_key_length(version), h, k);
    // Version 1 expands to 120 bytes and uses 104 of them.
    OPENSSL_cleanse(k.data() + xhg_key_length(version), k.size() - xhg_key_length(version));
    // Shrinking does not overwrite what it cuts off, so version 1's 16 surplus bytes had to be
    // wiped while they still belonged to the string.
    k.resize(xhg_key_length(version));
    xhg_wipe(s);
    return k;
}

bytes xhg_proof(uint32_t version, uint16_t spi_a, uint16_t spi_b, const bytes& nonce_a, const bytes& nonce_b,
                const bignum& pub_a, const bignum& pub_b)
{
    bytes in;
    msg_put_u16(in, spi_a);
    msg_put_u16(in, spi_b);
    msg_put_u32(in, 1);
    // The length prefixes fix where each nonce ends; without them the nonces "ab", "c" and "a",
    // "bc" would hash alike.
    put_len(in, static_cast<uint32_t>(nonce_a.size()));
    in += nonce_a;
    put_len(in, static_cast<uint32_t>(nonce_b.size()));
    in += nonce_b;
    bn_write(in, pub_a);
    bn_write(in, pub_b);
    return xhg_hash(xhg_digest(version), in);
}

bytes xhg_auth_input(uint16_t spi_a, uint16_t spi_b, const std::string& id_a, const std::string& id_b, uint8_t t,
                     const bytes& proof)
{
    bytes in;
    msg_put_u16(in, spi_a);
    msg_put_u16(in, spi_b);
    msg_put_string(in, id_a);
    msg_put_string(in, id_b);
    msg_put_u8(in, t);
    put_len(in, static_cast<uint32_t>(proof.size()));
    in += proof;
    return in;
}

bool xhg_rsa_key_acceptable(const rsa_pubkey& key)
{
    const BIGNUM* e = key.e.get();
    // Zero fails as an even exponent, but 1 is odd and needs its own test. Bits count from the
    // highest one set, so a 128-byte modulus with a clear top bit has at most 1023 and fails.
    return BN_num_bits(key.n.get()) >= 1024 && BN_is_odd(e) && !BN_is_one(e);
}

bool xhg_equal(const bytes& a, const bytes& b)
{
    // The size test comes first because the comparison reads a.size() bytes from both strings.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void xhg_wipe(bytes& s)
{
    // Must precede clear(), after which size() is 0 and nothing would be overwritten.
    OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

uint32_t xhg_negotiate(uint32_t e, uint32_t p, uint32_t c)
{
    uint32_t out = 0;
    // Example: e = 7 (encryption 3, compression 1), p = 9 (1, 2), c = 10 (2, 2). Encryption takes
    // the peer's 1; compression disagrees and falls back to the current 2, so the result is 1 | 2
    // << 2 = 9.
    for (int shift : {0, 2}) {
        uint32_t fe = (e >> shift) & 3, fp = (p >> shift) & 3, fc = (c >> shift) & 3;
        uint32_t r;
        if (fe == 3)
            r = fp == 3 ? fc : fp;
        else
            r = (fp == 3 || fp == fe) ? fe : fc;
        out |= r << shift;
    }
    return out;
}

uint32_t xhg_mismatch_bits(uint32_t e, uint32_t p)
{
    uint32_t bits = 0;
    // The value 3 overlaps both 1 and 2, so only 1 against 2, or a field of 0, counts as a
    // mismatch. With e = 7 and p = 9 the common bits are 1, which sets XHG_st_zip alone.
    if (!(e & p & 3))
        bits |= XHG_st_enc;
    if (!(e & p & 12))
        bits |= XHG_st_zip;
    return bits;
}
