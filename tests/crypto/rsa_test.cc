#include "crypto/rsa.h"

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include "support/child_process.h"
#include "support/hex.h"
#include "support/rsa_pem.h"
#include "support/temp_dir.h"
#include "test_bytes.h"

namespace {

// One 2048-bit key for the whole suite: making it is the slow part.
class rsa : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        pub_ = new rsa_pubkey;
        priv_ = new rsa_privkey;
        ASSERT_TRUE(rsa_generate_key(2048, *pub_, *priv_));
    }
    static void TearDownTestSuite()
    {
        delete pub_;
        delete priv_;
    }
    static rsa_pubkey* pub_;
    static rsa_privkey* priv_;
};

rsa_pubkey* rsa::pub_;
rsa_privkey* rsa::priv_;

bignum word(unsigned long w)
{
    bignum v;
    BN_set_word(v.get(), w);
    return v;
}

} // namespace

TEST_F(rsa, generated_key_is_consistent)
{
    EXPECT_EQ(pub_->n.bytes(), 256u);
    EXPECT_TRUE(pub_->n == priv_->n);
    EXPECT_TRUE(pub_->e == word(65537));
    bignum pq;
    BN_CTX* ctx = BN_CTX_new();
    BN_mul(pq.get(), priv_->p.get(), priv_->q.get(), ctx);
    BN_CTX_free(ctx);
    EXPECT_TRUE(pq == priv_->n);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(rsa, sign_and_verify_a_digest)
{
    bytes digest = pattern(32, 1), sig;
    ASSERT_TRUE(rsa_sign(*priv_, digest, sig));
    EXPECT_EQ(sig.size(), 256u);
    EXPECT_TRUE(rsa_verify(*pub_, sig, digest));

    bytes flipped = digest;
    flipped[31] ^= 1;
    for (const bytes& other : {flipped, digest.substr(0, 31), digest + "x", bytes(), pattern(32, 2)})
        EXPECT_FALSE(rsa_verify(*pub_, sig, other)) << lower_hex(other);
    bytes bad_sig = sig;
    bad_sig[100] ^= 0x40;
    EXPECT_FALSE(rsa_verify(*pub_, bad_sig, digest));
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// The openssl command line recovers the digest from our signature with the
// exported public key, and signs the same bytes with the exported private
// key (PKCS #1 v1.5 signatures are deterministic).
TEST_F(rsa, openssl_command_line_agrees)
{
    temp_dir dir;
    temp_dir::write(dir.file("pub.pem"), rsa_export_pem(*pub_, nullptr));
    temp_dir::write(dir.file("priv.pem"), rsa_export_pem(*pub_, priv_));
    bytes digest = pattern(32, 3), sig, out;
    ASSERT_TRUE(rsa_sign(*priv_, digest, sig));

    ASSERT_TRUE(run_tool({"openssl", "pkeyutl", "-verifyrecover", "-pubin", "-inkey", dir.file("pub.pem"), "-pkeyopt",
                          "rsa_padding_mode:pkcs1"},
                         sig, out));
    EXPECT_EQ(lower_hex(out), lower_hex(digest));

    ASSERT_TRUE(run_tool({"openssl", "pkeyutl", "-sign", "-inkey", dir.file("priv.pem"), "-pkeyopt",
                          "rsa_padding_mode:pkcs1"},
                         digest, out));
    EXPECT_EQ(lower_hex(out), lower_hex(sig));
    EXPECT_TRUE(rsa_verify(*pub_, out, digest));
}

TEST_F(rsa, refusals)
{
    bytes sig = "stale";
    // Longer than the modulus, and too long for the type-1 padding.
    EXPECT_FALSE(rsa_sign(*priv_, pattern(257, 4), sig));
    EXPECT_TRUE(sig.empty());
    sig = "stale";
    EXPECT_FALSE(rsa_sign(*priv_, pattern(246, 4), sig));
    EXPECT_TRUE(sig.empty());
    EXPECT_FALSE(rsa_sign(rsa_privkey(), pattern(32, 4), sig));
    EXPECT_TRUE(rsa_sign(*priv_, pattern(245, 4), sig));

    bytes digest = pattern(32, 5);
    ASSERT_TRUE(rsa_sign(*priv_, digest, sig));
    EXPECT_FALSE(rsa_verify(*pub_, sig.substr(1), digest));
    EXPECT_FALSE(rsa_verify(*pub_, sig + '\0', digest));
    // A signature of the right length with its first byte changed; a random
    // signature starts with 0 one time in 256, so that case changes it to 1.
    bytes tampered = sig;
    tampered[0] = tampered[0] ? '\0' : '\1';
    EXPECT_FALSE(rsa_verify(*pub_, tampered, digest));
    EXPECT_FALSE(rsa_verify(rsa_pubkey(), bytes(), bytes()));
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// A key made elsewhere with another exponent signs as well: the exponent
// needed for blinding is recovered from the record.
TEST(rsa_key, signs_with_any_public_exponent)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    BIGNUM* three = BN_new();
    BN_set_word(three, 3);
    EVP_PKEY* key = nullptr;
    ASSERT_EQ(EVP_PKEY_keygen_init(ctx), 1);
    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 1024);
    EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, three);
    ASSERT_EQ(EVP_PKEY_generate(ctx, &key), 1);
    rsa_pubkey pub;
    rsa_privkey priv;
    auto get = [&](const char* name, bignum& out) {
        BIGNUM* bn = nullptr;
        ASSERT_EQ(EVP_PKEY_get_bn_param(key, name, &bn), 1);
        BN_copy(out.get(), bn);
        BN_free(bn);
    };
    get(OSSL_PKEY_PARAM_RSA_N, pub.n);
    get(OSSL_PKEY_PARAM_RSA_E, pub.e);
    get(OSSL_PKEY_PARAM_RSA_N, priv.n);
    get(OSSL_PKEY_PARAM_RSA_D, priv.d);
    get(OSSL_PKEY_PARAM_RSA_FACTOR1, priv.p);
    get(OSSL_PKEY_PARAM_RSA_FACTOR2, priv.q);
    get(OSSL_PKEY_PARAM_RSA_EXPONENT1, priv.dmp1);
    get(OSSL_PKEY_PARAM_RSA_EXPONENT2, priv.dmq1);
    get(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, priv.iqmp);
    EVP_PKEY_free(key);
    BN_free(three);
    EVP_PKEY_CTX_free(ctx);

    bytes digest = pattern(20, 6), sig;
    ASSERT_TRUE(rsa_sign(priv, digest, sig));
    EXPECT_EQ(sig.size(), 128u);
    EXPECT_TRUE(rsa_verify(pub, sig, digest));
}

TEST(rsa_pubkey_record, round_trip_and_bad_input)
{
    rsa_pubkey k;
    bn_from_bytes(k.n, "\xc1\x02\x03", 3);
    k.e = word(65537);
    bytes rec;
    rsa_pubkey_write(rec, k);
    EXPECT_EQ(lower_hex(rec), "0003c10203" "03010001");

    rsa_pubkey back;
    parser p(rec);
    rsa_pubkey_read(p, back);
    EXPECT_TRUE(p.at_end());
    EXPECT_TRUE(back.n == k.n && back.e == k.e);

    bytes version1 = rec;
    version1[0] = 1;
    for (const bytes& in : {version1, rec.substr(0, rec.size() - 1), rec.substr(0, 1), bytes()}) {
        rsa_pubkey kept = k;
        parser q(in);
        EXPECT_THROW(rsa_pubkey_read(q, kept), parser::err) << lower_hex(in);
        EXPECT_TRUE(kept.n == k.n && kept.e == k.e);
    }
}

// Known answers worked out with an independent SHA-0 (checked against the
// published "abc" vector) over the records written out by hand: a 128-byte
// modulus takes a two-group varint length (80 01), and the servers' form
// writes both lengths as 16-bit numbers.
TEST(rsa_pubkey_fingerprint, known_answers_in_both_length_forms)
{
    std::string n_bytes;
    for (int b = 0x80; b <= 0xFF; ++b)
        n_bytes += char(b);
    rsa_pubkey k;
    ASSERT_TRUE(bn_from_bytes(k.n, n_bytes.data(), n_bytes.size()));
    k.e = word(3);
    struct row {
        const char* what;
        std::string got;
        const char* want;
    } rows[] = {
        {"fingerprint", rsa_pubkey_fingerprint(k), "d6464e2ce03edaeed885483ddf738c77812afe9d"},
        {"varint form", rsa_pubkey_sha0(k, rsa_len_form::varint), "d6464e2ce03edaeed885483ddf738c77812afe9d"},
        {"u16 form", rsa_pubkey_sha0(k, rsa_len_form::u16), "75568f337bc3c3991dc9af8f7a40c65abc6c06d3"},
        // An empty key (as a "no key stored" answer carries) is the record
        // 00 00 00.
        {"empty key", rsa_pubkey_fingerprint(rsa_pubkey()), "ca96570b04e82a7076e83101a19ec1d76998f9b4"},
    };
    for (const row& r : rows)
        EXPECT_EQ(lower_hex(r.got), r.want) << r.what;

    // The 16-bit form ends with its digest: lengths are varints again.
    bytes after;
    put_len(after, 128);
    EXPECT_EQ(lower_hex(after), "8001");
}
