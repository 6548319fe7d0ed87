/*
 * Checks Diffie-Hellman key agreement over the fixed group, using OpenSSL's own modular
 * exponentiation as the reference. The private values come from bn_random, and each public value
 * must exist before a shared one can be computed. The later tests cover refused peer values and
 * key pairs that are filled on first use.
 */
#include "crypto/dh.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/err.h>

namespace {

bignum modexp(const bignum& base, const bignum& exp, const bignum& mod)
{
    bignum r;
    BN_CTX* ctx = BN_CTX_new();
    EXPECT_EQ(BN_mod_exp(r.get(), base.get(), exp.get(), mod.get(), ctx), 1);
    BN_CTX_free(ctx);
    return r;
}

bignum word(unsigned long w)
{
    bignum v;
    BN_set_word(v.get(), w);
    return v;
}

} // namespace

TEST(dh, group_is_rfc3526_group14)
{
    bignum rfc;
    ASSERT_TRUE(BN_get_rfc3526_prime_2048(rfc.get()));
    EXPECT_TRUE(dh_group.p == rfc);
    EXPECT_EQ(dh_group.p.bytes(), 256u);
    EXPECT_TRUE(dh_group.g == word(2));
}

TEST(dh, both_sides_agree)
{
    bignum a = bn_random(256), b = bn_random(256), pa, pb, za, zb;
    ASSERT_TRUE(dh_compute_public(pa, dh_group, a));
    ASSERT_TRUE(dh_compute_public(pb, dh_group, b));
    EXPECT_TRUE(pa == modexp(dh_group.g, a, dh_group.p));
    ASSERT_TRUE(dh_compute_shared(za, dh_group, a, pa, pb));
    ASSERT_TRUE(dh_compute_shared(zb, dh_group, b, pb, pa));
    EXPECT_TRUE(za == zb);
    EXPECT_TRUE(za == modexp(pb, a, dh_group.p));
    // OpenSSL's error queue outlives the call that filled it, so an entry left here could be
    // mistaken for the failure of some later operation.
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(dh, degenerate_peer_values_are_refused)
{
    bignum a = bn_random(256), pa;
    ASSERT_TRUE(dh_compute_public(pa, dh_group, a));
    bignum p_minus_1 = dh_group.p, p_plus_1 = dh_group.p;
    BN_sub_word(p_minus_1.get(), 1);
    BN_add_word(p_plus_1.get(), 1);
    // These peers force a predictable secret: modulo p, the values p and p + 1 equal 0 and 1,
    // whose powers stay 0 and 1, and powers of p - 1 are only 1 or p - 1.
    struct {
        const char* what;
        bignum peer;
    } rows[] = {{"0", word(0)}, {"1", word(1)}, {"p - 1", p_minus_1}, {"p", dh_group.p}, {"p + 1", p_plus_1}};
    for (auto& r : rows) {
        // The 42 is a marker: a refusal must leave the output as it was.
        bignum out = word(42);
        EXPECT_FALSE(dh_compute_shared(out, dh_group, a, pa, r.peer)) << r.what;
        EXPECT_TRUE(out == word(42)) << r.what;
        EXPECT_EQ(ERR_peek_error(), 0u) << r.what;
    }
}

TEST(dh, key_pairs_are_made_once)
{
    EXPECT_EQ(dh_key_login.group, &dh_group);
    ASSERT_TRUE(dh_keypair_ensure(dh_key_login));
    // This has to be a copy, since the second ensure call is checked against it.
    bignum first = dh_key_login.pub;
    EXPECT_GT(first.bytes(), 200u);
    EXPECT_TRUE(first == modexp(dh_group.g, dh_key_login.priv, dh_group.p));
    ASSERT_TRUE(dh_keypair_ensure(dh_key_login));
    EXPECT_TRUE(dh_key_login.pub == first);
    ASSERT_TRUE(dh_keypair_ensure(dh_key_link));
    EXPECT_FALSE(dh_key_link.pub == first);
}

TEST(dh, failed_pair_stays_empty)
{
    // Both numbers are even, so the modulus is too, and no pair can be made. The failed attempt
    // must leave neither half behind.
    dh_params even{word(2), word(1000)};
    dh_keypair pair{&even, {}, {}};
    EXPECT_FALSE(dh_keypair_ensure(pair));
    EXPECT_TRUE(pair.pub.is_zero());
    EXPECT_TRUE(pair.priv.is_zero());
}
