/*
 * Turns big-number records into OpenSSL keys and back, and writes and hashes the public record.
 * Key generation copies components out of an EVP_PKEY; signing and verifying go the other way,
 * pushing the record's numbers into a parameter list from which the key is made. Signing first
 * rebuilds the public exponent. Generated keys, parsed keys and signatures are built in locals and
 * handed to the caller only at the end, so a failure half way leaves no half-filled record.
 */
#include "crypto/rsa.h"

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include "common/log.h"
#include "crypto/digest_sha0.h"
#include "crypto/ossl_util.h"

namespace {

// The signing key must carry its public exponent: OpenSSL blinds private-key
// operations with it, which keeps their timing independent of the key. The
// stored record has no exponent, so it is recovered as the inverse of d
// modulo lcm(p - 1, q - 1); that is the exponent the key was made with.
bool public_exponent(const rsa_privkey& key, bignum& e)
{
    ossl_ptr<BN_CTX> ctx(BN_CTX_secure_new());
    ossl_ptr<BIGNUM> p1(BN_dup(key.p.get())), q1(BN_dup(key.q.get())), g(BN_new()), lambda(BN_new());
    ossl_ptr<BIGNUM> d(BN_dup(key.d.get()));
    if (!ctx || !p1 || !q1 || !g || !lambda || !d)
        return false;
    // With this flag BN_mod_inverse takes its constant-time path; it is set on a copy because the
    // key is const.
    BN_set_flags(d.get(), BN_FLG_CONSTTIME);
    // lambda is (p - 1)(q - 1) divided by the gcd of the two factors. For p = 11, q = 5, d = 7 the
    // product is 40, the gcd 2 and lambda 20; 7 * 3 = 21 leaves 1, so e = 3. Modulo the undivided
    // 40 the inverse would be 23.
    if (!BN_sub_word(p1.get(), 1) || !BN_sub_word(q1.get(), 1) || !BN_gcd(g.get(), p1.get(), q1.get(), ctx.get()) ||
        !BN_mul(lambda.get(), p1.get(), q1.get(), ctx.get()) ||
        !BN_div(lambda.get(), nullptr, lambda.get(), g.get(), ctx.get()))
        return false;
    bignum out;
    if (!BN_mod_inverse(out.get(), d.get(), lambda.get(), ctx.get()))
        return false;
    e.swap(out);
    return true;
}

// Takes one component out of a generated key.
bool component(EVP_PKEY* key, const char* name, bignum& out)
{
    BIGNUM* bn = nullptr;
    if (!ASSERT(EVP_PKEY_get_bn_param(key, name, &bn) == 1 && bn))
        return false;
    // The getter allocates the number because bn starts out null, so it must be freed here on each
    // return below.
    ossl_ptr<BIGNUM> owned(bn);
    bignum tmp;
    if (!BN_copy(tmp.get(), bn))
        return false;
    out.swap(tmp);
    return true;
}

} // namespace

void rsa_pubkey_write(bytes& out, const rsa_pubkey& key)
{
    // This byte is also part of what rsa_pubkey_sha0 hashes, so changing it would change every
    // fingerprint.
    msg_put_u8(out, 0);
    bn_write(out, key.n);
    bn_write(out, key.e);
}

void rsa_pubkey_read(parser& p, rsa_pubkey& key)
{
    if (msg_get_u8(p) != 0)
        throw parser::err();
    rsa_pubkey tmp;
    bn_read(p, tmp.n);
    bn_read(p, tmp.e);
    key.n.swap(tmp.n);
    key.e.swap(tmp.e);
}

std::string rsa_pubkey_sha0(const rsa_pubkey& key, rsa_len_form form)
{
    bytes rec;
    if (form == rsa_len_form::u16) {
        // Must stay alive across the write, since it is what switches the lengths to 16 bits.
        len_mode16 mode;
        rsa_pubkey_write(rec, key);
    } else {
        rsa_pubkey_write(rec, key);
    }
    auto ctx = alg_sha0.create();
    ctx->update(rec.data(), rec.size());
    std::string out;
    digest_final_string(*ctx, out);
    return out;
}

std::string rsa_pubkey_fingerprint(const rsa_pubkey& key) { return rsa_pubkey_sha0(key, rsa_len_form::varint); }

bool rsa_generate_key(unsigned bits, rsa_pubkey& pub, rsa_privkey& priv)
{
    ossl_error_scope errors;
    ossl_ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    ossl_ptr<BIGNUM> e(BN_new());
    if (!ctx || !e || !BN_set_word(e.get(), RSA_F4) || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), int(bits)) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) != 1)
        return false;
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &raw) != 1 || ERR_peek_error())
        return false;
    ossl_ptr<EVP_PKEY> key(raw);

    rsa_pubkey pu;
    rsa_privkey pr;
    if (!component(key.get(), OSSL_PKEY_PARAM_RSA_N, pr.n) || !component(key.get(), OSSL_PKEY_PARAM_RSA_D, pr.d) ||
        !component(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, pr.p) ||
        !component(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, pr.q) ||
        !component(key.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, pr.dmp1) ||
        !component(key.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, pr.dmq1) ||
        !component(key.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, pr.iqmp) ||
        !component(key.get(), OSSL_PKEY_PARAM_RSA_N, pu.n) || !component(key.get(), OSSL_PKEY_PARAM_RSA_E, pu.e))
        return false;
    pub = std::move(pu);
    priv = std::move(pr);
    return true;
}

bool rsa_sign(const rsa_privkey& key, const bytes& msg, bytes& sig)
{
    ossl_error_scope errors;
    // sig and msg must be different objects: clearing sig would otherwise empty the message before
    // it is signed.
    sig.clear();
    size_t k = key.n.bytes();
    // Only a first bound. The padding takes at least 11 bytes, so with a 256-byte modulus a
    // message of 246 to 256 bytes passes here and is refused by EVP_PKEY_sign below.
    if (k == 0 || msg.size() > k)
        return false;
    bignum e;
    if (!public_exponent(key, e))
        return false;
    ossl_key_params params;
    params.push(OSSL_PKEY_PARAM_RSA_N, key.n)
        .push(OSSL_PKEY_PARAM_RSA_E, e)
        .push_secret(OSSL_PKEY_PARAM_RSA_D, key.d)
        .push_secret(OSSL_PKEY_PARAM_RSA_FACTOR1, key.p)
        .push_secret(OSSL_PKEY_PARAM_RSA_FACTOR2, key.q)
        .push_secret(OSSL_PKEY_PARAM_RSA_EXPONENT1, key.dmp1)
        .push_secret(OSSL_PKEY_PARAM_RSA_EXPONENT2, key.dmq1)
        .push_secret(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, key.iqmp);
    ossl_ptr<EVP_PKEY> pkey = params.make("RSA", EVP_PKEY_KEYPAIR);
    if (!pkey)
        return false;
    ossl_ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    // No signature digest is set on the context, so msg is padded just as given; setting one would
    // make OpenSSL add a DigestInfo.
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return false;
    bytes out(k, '\0');
    // Goes in as the buffer's capacity and comes back as the length written.
    size_t len = k;
    if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) != 1 ||
        len != k)
        return false;
    sig.swap(out);
    return true;
}

bool rsa_verify(const rsa_pubkey& key, const bytes& sig, const bytes& msg)
{
    size_t k = key.n.bytes();
    if (k < 1 || sig.size() != k)
        return false;
    ossl_error_scope errors;
    ossl_key_params params;
    params.push(OSSL_PKEY_PARAM_RSA_N, key.n).push(OSSL_PKEY_PARAM_RSA_E, key.e);
    ossl_ptr<EVP_PKEY> pkey = params.make("RSA", EVP_PKEY_PUBLIC_KEY);
    if (!pkey)
        return false;
    ossl_ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return false;
    bytes out(k, '\0');
    size_t len = k;
    if (EVP_PKEY_verify_recover(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                                reinterpret_cast<const unsigned char*>(sig.data()), sig.size()) != 1)
        return false;
    // len is now the length of the recovered payload. Without the cut, the unused tail of the
    // k-byte buffer would make a shorter message compare unequal.
    out.resize(len);
    return out == msg;
}
