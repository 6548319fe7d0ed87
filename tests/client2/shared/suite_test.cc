#include "client2/shared/suite_v2.h"
#include "client2/shared/suite_v4.h"

#include <gtest/gtest.h>

#include <functional>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "clisrv/pkt_protect.h"
#include "crypto/cipher_aes.h"
#include "crypto/cipher_mod_cbc.h"
#include "crypto/dh.h"
#include "crypto/digest_hmac.h"
#include "crypto/digest_openssl.h"
#include "crypto/digest_sha0.h"
#include "support/hex.h"
#include "support/log_capture.h"

namespace {

struct family {
    const char* name;
    std::function<std::unique_ptr<suite_ctx>()> create;
    dh_keypair* pair;
    size_t needed;  // key material that keys the suite
    size_t mac;     // MAC bytes on the wire
    const digest_alg* digest;
    size_t mac_key_len;
};

const family families[] = {
    {"v4", [] { return std::unique_ptr<suite_ctx>(suite_v4_create()); }, &dh_key_login, 64, 32, &alg_sha256, 32},
    {"v2", [] { return std::unique_ptr<suite_ctx>(suite_v2_create()); }, &dh_key_link, 52, 12, &alg_sha0, 20},
};

bytes material(size_t n, uint8_t seed = 1)
{
    bytes km;
    for (size_t i = 0; i < n; i++)
        km.push_back(static_cast<char>(seed + i * 7));
    return km;
}

// A packet of one cipher block made with the family's keys without the
// shared format code: header, AES-256-CBC of `block16`, a fixed IV, MAC.
bytes forge(const family& f, const bytes& block16, uint32_t seq)
{
    bytes km = material(f.needed);
    const uint8_t* k = reinterpret_cast<const uint8_t*>(km.data());
    cbc c(alg_aes.create_key(256, 0, k));
    bytes iv(16, 'I');
    bytes r(8, 0);
    r += block16;
    c.iv = reinterpret_cast<const uint8_t*>(iv.data());
    c.encrypt(r.data() + 8, r.data() + 8, 16);
    r += iv;
    pkt_put_u32(r.data(), static_cast<uint32_t>(r.size() + f.mac - 4));
    pkt_put_u32(r.data() + 4, seq);
    digest_alg_hmac mac(f.digest, k + 32, f.mac_key_len, f.mac);
    auto ctx = mac.create();
    ctx->update(r.data(), r.size());
    bytes tag;
    digest_final_string(*ctx, tag);
    return r + tag;
}

bytes record(size_t payload)
{
    bytes r(8, 'h');
    for (size_t i = 0; i < payload; i++)
        r.push_back(static_cast<char>('a' + i % 26));
    return r;
}

// A keyed pair of suites of one family: what `a` protects, `b` unprotects.
struct keyed_pair {
    std::unique_ptr<suite_ctx> a, b;
    explicit keyed_pair(const family& f, bool fixed_header = false)
    {
        a = f.create();
        b = f.create();
        EXPECT_TRUE(a->set_keys(material(f.needed)));
        EXPECT_TRUE(b->set_keys(material(f.needed)));
        a->fixed_header = b->fixed_header = fixed_header;
    }
};

} // namespace

TEST(suite, creation_shares_the_public_value_and_draws_a_fresh_nonce)
{
    for (const family& f : families) {
        auto s1 = f.create(), s2 = f.create();
        EXPECT_FALSE(s1->gx.is_zero()) << f.name;
        EXPECT_TRUE(s1->gx == f.pair->pub) << f.name;
        EXPECT_TRUE(s1->gx == s2->gx) << f.name;
        EXPECT_NE(s1->nx, s2->nx) << f.name;
        for (auto* s : {s1.get(), s2.get()}) {
            EXPECT_GE(s->nx.size(), 64u) << f.name;
            EXPECT_LE(s->nx.size(), 95u) << f.name;
            EXPECT_FALSE(s->ready);
            EXPECT_TRUE(s->initiator);
        }
    }
}

TEST(suite, packets_have_the_fixed_layout_and_round_trip)
{
    for (const family& f : families) {
        keyed_pair p(f);
        for (size_t len : {0, 1, 15, 16, 17, 1400}) {
            bytes r = record(len);
            const bytes plain = r;
            ASSERT_TRUE(p.a->protect(r));
            // Padding always adds 1 to 16 bytes, a whole block when the
            // payload fills its last one.
            size_t padded = (len / 16 + 1) * 16;
            ASSERT_EQ(r.size(), 8 + padded + 16 + f.mac) << f.name << " " << len;
            EXPECT_EQ(pkt_get_u32(r.data()), r.size() - 4);
            uint32_t sent_seq = pkt_get_u32(r.data() + 4);
            EXPECT_EQ(p.a->tseq, sent_seq + 1);

            ASSERT_TRUE(p.b->unprotect(r)) << f.name << " " << len;
            EXPECT_EQ(r.substr(8), plain.substr(8));
            EXPECT_EQ(r.size(), 8 + len);
            EXPECT_EQ(p.b->rseq, sent_seq);
        }
        EXPECT_EQ(p.a->tseq, 6u);
    }
}

TEST(suite, empty_payload_on_v4_is_72_bytes_with_length_68)
{
    keyed_pair p(families[0]);
    bytes r(8, 0);
    ASSERT_TRUE(p.a->protect(r));
    EXPECT_EQ(r.size(), 72u);
    EXPECT_EQ(pkt_get_u32(r.data()), 68u);
}

TEST(suite, fixed_header_mode_writes_sid_first)
{
    for (const family& f : families) {
        keyed_pair p(f, true);
        p.a->sid = 0xA1B2C3D4;
        bytes r = record(3);
        ASSERT_TRUE(p.a->protect(r));
        EXPECT_EQ(pkt_get_u32(r.data()), 0xA1B2C3D4u) << f.name;
        EXPECT_TRUE(p.b->unprotect(r)) << f.name;
    }
}

TEST(suite, any_single_flipped_bit_is_refused)
{
    for (const family& f : families) {
        keyed_pair p(f);
        bytes good = record(5);
        ASSERT_TRUE(p.a->protect(good));
        for (size_t bit = 0; bit < good.size() * 8; bit++) {
            bytes bad = good;
            bad[bit / 8] ^= static_cast<char>(1 << (bit % 8));
            EXPECT_FALSE(p.b->unprotect(bad)) << f.name << " bit " << bit;
        }
        // The same packet is accepted any number of times: the suite leaves
        // judging sequence numbers to its owner.
        for (int i = 0; i < 2; i++) {
            bytes again = good;
            EXPECT_TRUE(p.b->unprotect(again)) << f.name;
        }
    }
}

TEST(suite, short_misaligned_and_badly_padded_packets_are_refused)
{
    for (const family& f : families) {
        keyed_pair p(f);
        bytes good = record(20);
        ASSERT_TRUE(p.a->protect(good));
        size_t m = f.mac;
        // One byte short of the smallest packet; a block too few; misaligned.
        bytes too_short = good.substr(0, 8 + 32 + m - 1);
        EXPECT_FALSE(p.b->unprotect(too_short)) << f.name;
        bytes no_block = good.substr(0, 8 + 16) + good.substr(good.size() - m);
        EXPECT_FALSE(p.b->unprotect(no_block)) << f.name;
        bytes odd = good;
        odd.insert(8, 1, 'x');
        EXPECT_FALSE(p.b->unprotect(odd)) << f.name;

        // Authentic packets (made by hand with the family's keys) whose one
        // block ends in bad padding; the first row is good padding and
        // shows that the hand-made packet is otherwise right.
        struct row {
            const char* last_block;
            bool ok;
        } rows[] = {
            {"41 41 41 41 41 41 41 41 41 41 41 41 41 00 00 03", true},
            {"41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 00", false},
            {"41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 11", false},
            {"41 41 41 41 41 41 41 41 41 41 41 41 41 00 01 03", false},
        };
        for (const row& r : rows) {
            bytes pkt = forge(f, hex_bytes(r.last_block), 77);
            EXPECT_EQ(p.b->unprotect(pkt), r.ok) << f.name << " " << r.last_block;
            if (r.ok) {
                EXPECT_EQ(pkt.substr(8), bytes(13, 'A'));
                EXPECT_EQ(p.b->rseq, 77u);
            }
        }
    }
}

TEST(suite, too_little_key_material_leaves_the_suite_unkeyed)
{
    for (const family& f : families) {
        auto s = f.create();
        EXPECT_FALSE(s->set_keys(material(f.needed - 1))) << f.name;
        EXPECT_FALSE(s->ready);
        EXPECT_TRUE(s->km.empty());
        // Unkeyed: protect writes only the length word, unprotect passes all.
        bytes r = record(3);
        ASSERT_TRUE(s->protect(r));
        EXPECT_EQ(r.size(), 11u);
        EXPECT_EQ(pkt_get_u32(r.data()), 7u);
        EXPECT_EQ(r.substr(4), "hhhhabc");
        bytes junk = "junk";
        EXPECT_TRUE(s->unprotect(junk));
        EXPECT_EQ(junk, "junk");

        // A keyed suite keeps its keys when a short rekey is refused.
        keyed_pair p(f);
        EXPECT_FALSE(p.b->set_keys(material(f.needed - 1, 9)));
        bytes x = record(4);
        ASSERT_TRUE(p.a->protect(x));
        EXPECT_TRUE(p.b->unprotect(x)) << f.name;
    }
}

TEST(suite, both_sides_derive_the_same_keys)
{
    for (const family& f : families) {
        // The other side is a second key pair of the same group.
        dh_keypair peer{&dh_group, {}, {}};
        ASSERT_TRUE(dh_keypair_ensure(peer));
        auto a = f.create();
        auto b = f.create();
        b->keypair = &peer;
        b->gx = peer.pub;
        b->initiator = false;
        a->ny = b->nx;
        a->gy = b->gx;
        b->ny = a->nx;
        b->gy = a->gx;
        ASSERT_TRUE(a->derive_keys(false)) << f.name;
        ASSERT_TRUE(b->derive_keys(false)) << f.name;
        EXPECT_TRUE(a->ready && b->ready);
        EXPECT_EQ(a->km.size(), f.name[1] == '4' ? 64u : 60u);
        EXPECT_EQ(a->km, b->km);
        a->fixed_header = false;
        bytes r = record(9);
        ASSERT_TRUE(a->protect(r));
        EXPECT_TRUE(b->unprotect(r)) << f.name;
        EXPECT_EQ(r.substr(8), "abcdefghi");
    }
}

TEST(suite, v4_key_material_is_the_two_step_hmac_sha256_chain)
{
    dh_keypair peer{&dh_group, {}, {}};
    ASSERT_TRUE(dh_keypair_ensure(peer));
    auto s = suite_v4_create();
    s->ny = bytes(70, 'n');
    s->gy = peer.pub;
    ASSERT_TRUE(s->derive_keys(false));

    bignum z;
    ASSERT_TRUE(dh_compute_shared(z, dh_group, peer.priv, peer.pub, s->gx));
    bytes zk = z.to_bytes();
    ASSERT_NE(zk[0], 0);
    // T1 = HMAC(Z, nx || ny || 1), T2 = HMAC(Z, T1 || nx || ny || 2), by
    // OpenSSL's own HMAC.
    auto hmac = [&](const bytes& in) {
        unsigned char out[32];
        unsigned int n = 0;
        HMAC(EVP_sha256(), zk.data(), static_cast<int>(zk.size()), reinterpret_cast<const unsigned char*>(in.data()),
             in.size(), out, &n);
        return bytes(reinterpret_cast<char*>(out), n);
    };
    bytes t1 = hmac(s->nx + s->ny + '\x01');
    bytes t2 = hmac(t1 + s->nx + s->ny + '\x02');
    EXPECT_EQ(to_hex(s->km), to_hex(t1 + t2));

    // With the wipe flag the material is gone once the suite is keyed.
    auto w = suite_v4_create();
    w->ny = s->ny;
    w->gy = peer.pub;
    ASSERT_TRUE(w->derive_keys(true));
    EXPECT_TRUE(w->ready);
    EXPECT_TRUE(w->km.empty());
}

TEST(suite, derivation_refuses_missing_or_degenerate_values)
{
    log_capture logs;
    auto s = suite_v4_create();
    s->ny = bytes(64, 'n');
    EXPECT_FALSE(s->derive_keys(false));
    EXPECT_TRUE(logs.contains("assert nx.size() && ny.size() && gx.bytes() && gy.bytes() in"));
    bignum one;
    ASSERT_TRUE(bn_from_bytes(one, "\x01", 1));
    s->gy = one;
    EXPECT_FALSE(s->derive_keys(false));  // refused by the group arithmetic
    EXPECT_FALSE(s->ready);
    EXPECT_TRUE(s->km.empty());
}
