#include "crypto/aes_batch.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "crypto/cipher_aes.h"
#include "crypto/cipher_mod_cbc.h"
#include "test_engines.h"

namespace {

using bytes_t = std::vector<uint8_t>;

bytes_t random_bytes_of(std::mt19937& rng, size_t n)
{
    bytes_t b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

// OpenSSL's AES-CBC without padding, the reference for every engine.
bytes_t openssl_cbc(const bytes_t& key, const bytes_t& iv, const bytes_t& in, bool enc)
{
    const EVP_CIPHER* c = key.size() == 16 ? EVP_aes_128_cbc() : key.size() == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bytes_t out(in.size());
    int n = 0;
    EXPECT_EQ(EVP_CipherInit_ex(ctx, c, nullptr, key.data(), iv.data(), enc), 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    if (!in.empty()) {
        EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size())), 1);
    }
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// One packet of a batch: its key, IV and text, and the room it is written to.
struct packet {
    bytes_t key, iv, plain;
    aes_schedule ks;
    bytes_t buf; // guard bytes either side of the output
    static constexpr size_t guard = 16;
    uint8_t* out() { return buf.data() + guard; }
};

std::vector<packet> make_packets(std::mt19937& rng, const std::vector<size_t>& blocks, const std::vector<size_t>& key_lens)
{
    std::vector<packet> ps(blocks.size());
    for (size_t i = 0; i < ps.size(); ++i) {
        packet& p = ps[i];
        p.key = random_bytes_of(rng, key_lens[i % key_lens.size()]);
        p.iv = random_bytes_of(rng, 16);
        p.plain = random_bytes_of(rng, 16 * blocks[i]);
        aes_expand_key(p.ks, p.key.data(), p.key.size());
        p.buf.assign(p.plain.size() + 2 * packet::guard, 0xA5);
    }
    return ps;
}

bool guards_intact(const packet& p)
{
    for (size_t i = 0; i < packet::guard; ++i)
        if (p.buf[i] != 0xA5 || p.buf[p.buf.size() - 1 - i] != 0xA5)
            return false;
    return true;
}

} // namespace

TEST(aes_engines, forced_by_name_and_chosen_once)
{
    EXPECT_EQ(aes_engine_named("portable"), &aes_engine_portable);
    EXPECT_EQ(aes_engine_named("aes-ni"), aes_engine_ni());
    EXPECT_EQ(aes_engine_named("vperm"), aes_engine_vperm());
    EXPECT_EQ(aes_engine_named("vaes-avx512"), aes_engine_vaes_avx512());
    EXPECT_EQ(aes_engine_named("no-such-engine"), nullptr);
    auto here = aes_engines_here();
    for (auto* e : here)
        EXPECT_EQ(aes_engine_named(e->name), e);
    // The best is the fastest kind present; without AES instructions, the
    // vector-permute engine wherever SSSE3 is there.
    EXPECT_EQ(&aes_engine_best(), here.back());
    EXPECT_EQ(&aes_engine_best_without_aes_instructions(),
              aes_engine_vperm() ? aes_engine_vperm() : &aes_engine_portable);
#if defined(__x86_64__)
    // Every x86-64 processor with AES instructions has SSSE3 as well.
    if (aes_engine_ni()) {
        EXPECT_NE(aes_engine_vperm(), nullptr);
    }
#endif
}

// Random keys of each length, IVs and lengths, in place and out of place,
// against OpenSSL; the lengths cross the decryptors' 16-, 8- and 4-block
// strides and their tails.
TEST(aes_engines, cbc_matches_openssl_on_random_input)
{
    std::mt19937 rng(62);
    for (auto* e : aes_engines_here()) {
        SCOPED_TRACE(e->name);
        const int cases = e == &aes_engine_portable ? 40 : 200;
        for (int c = 0; c < cases; ++c) {
            const size_t key_len = 16 + 8 * (rng() % 3);
            const size_t blocks = 1 + (c % 2 ? rng() % 40 : rng() % 100);
            bytes_t key = random_bytes_of(rng, key_len), iv = random_bytes_of(rng, 16);
            bytes_t pt = random_bytes_of(rng, 16 * blocks);
            const bytes_t ct = openssl_cbc(key, iv, pt, true);
            aes_schedule ks;
            aes_expand_key(ks, key.data(), key_len);
            bytes_t out(pt.size());
            bytes_t work = pt;
            if (c % 2) {
                e->cbc_encrypt(ks, work.data(), work.data(), blocks, iv.data());
                out = work;
            } else {
                e->cbc_encrypt(ks, pt.data(), out.data(), blocks, iv.data());
            }
            ASSERT_EQ(out, ct) << "encrypt, key " << key_len << ", blocks " << blocks;
            if (c % 2) {
                e->cbc_decrypt(ks, work.data(), work.data(), blocks, iv.data());
                out = work;
            } else {
                e->cbc_decrypt(ks, ct.data(), out.data(), blocks, iv.data());
            }
            ASSERT_EQ(out, pt) << "decrypt, key " << key_len << ", blocks " << blocks;
        }
    }
}

// A batch gives each packet what OpenSSL gives it alone, whatever the mix of
// lengths and keys: more packets than any engine has lanes, packets ending
// at different times, empty ones, all of one key, and keys of every length
// side by side. Odd packets work in place; even ones into a separate buffer
// with guard bytes, which must stay untouched, as must their input.
TEST(aes_batch, equals_one_packet_at_a_time)
{
    struct shape {
        const char* name;
        std::vector<size_t> blocks;
        std::vector<size_t> key_lens;
        bool one_key = false;
    };
    std::mt19937 rng(64);
    auto random_lengths = [&](size_t n, size_t max) {
        std::vector<size_t> b(n);
        for (auto& x : b)
            x = rng() % (max + 1);
        return b;
    };
    const shape shapes[] = {
        {"empty batch", {}, {32}},
        {"one packet", {88}, {32}},
        {"three short", {1, 2, 3}, {32}},
        {"64 tunnel packets", std::vector<size_t>(64, 88), {32}},
        {"64 mixed lengths", random_lengths(64, 100), {32}},
        {"100 with empty ones", random_lengths(100, 6), {32}},
        {"mixed key lengths", random_lengths(70, 30), {16, 32, 24, 32}},
        {"33 one key", std::vector<size_t>(33, 5), {32}, true},
    };
    for (auto* e : aes_engines_here()) {
        for (const shape& s : shapes) {
            SCOPED_TRACE(std::string(e->name) + ", " + s.name);
            std::vector<packet> ps = make_packets(rng, s.blocks, s.key_lens);
            if (s.one_key)
                for (auto& p : ps)
                    p.ks = ps[0].ks, p.key = ps[0].key;
            std::vector<bytes_t> input(ps.size());
            std::vector<aes_cbc_job> jobs;
            for (size_t i = 0; i < ps.size(); ++i) {
                packet& p = ps[i];
                input[i] = p.plain;
                const bool in_place = i % 2;
                if (in_place)
                    std::copy(p.plain.begin(), p.plain.end(), p.out());
                jobs.push_back({&p.ks, p.iv.data(), in_place ? p.out() : input[i].data(), p.out(), s.blocks[i]});
            }
            aes_cbc_encrypt_batch(jobs.data(), jobs.size(), *e);
            for (size_t i = 0; i < ps.size(); ++i) {
                packet& p = ps[i];
                ASSERT_EQ(bytes_t(p.out(), p.out() + p.plain.size()), openssl_cbc(p.key, p.iv, p.plain, true))
                    << "encrypt, packet " << i;
                ASSERT_TRUE(guards_intact(p)) << "packet " << i;
                if (i % 2 == 0) {
                    ASSERT_EQ(input[i], p.plain) << "input of packet " << i;
                }
            }
            // Back again: odd packets in place, even ones out of place.
            std::vector<bytes_t> ct(ps.size());
            for (size_t i = 0; i < ps.size(); ++i) {
                packet& p = ps[i];
                ct[i].assign(p.out(), p.out() + p.plain.size());
                jobs[i].in = i % 2 ? p.out() : ct[i].data();
            }
            aes_cbc_decrypt_batch(jobs.data(), jobs.size(), *e);
            for (size_t i = 0; i < ps.size(); ++i) {
                ASSERT_EQ(bytes_t(ps[i].out(), ps[i].out() + ps[i].plain.size()), ps[i].plain) << "decrypt, packet " << i;
                ASSERT_TRUE(guards_intact(ps[i])) << "packet " << i;
            }
        }
    }
}

// Decryption may chain from a block inside its own input: a packet
// decrypted from its second block on, in place, with the first as the IV.
TEST(aes_batch, decrypt_takes_the_iv_from_its_own_input)
{
    std::mt19937 rng(7);
    bytes_t key = random_bytes_of(rng, 32), iv = random_bytes_of(rng, 16), pt = random_bytes_of(rng, 16 * 40);
    const bytes_t ct = openssl_cbc(key, iv, pt, true);
    aes_schedule ks;
    aes_expand_key(ks, key.data(), key.size());
    for (auto* e : aes_engines_here()) {
        bytes_t buf = ct;
        aes_cbc_job job{&ks, buf.data(), buf.data() + 16, buf.data() + 16, 39};
        aes_cbc_decrypt_batch(&job, 1, *e);
        EXPECT_EQ(bytes_t(buf.begin() + 16, buf.end()), bytes_t(pt.begin() + 16, pt.end())) << e->name;
    }
}

// The way the transport reaches a batch: the schedule of a key made for the
// cbc mode gives the same packets as the mode does.
TEST(aes_batch, takes_the_schedule_of_a_cbc_key)
{
    std::mt19937 rng(9);
    bytes_t key = random_bytes_of(rng, 32), iv = random_bytes_of(rng, 16), pt = random_bytes_of(rng, 16 * 88);
    auto k = alg_aes.create_key(256, 0, key.data());
    const auto& aes = static_cast<const cipher_key_aes&>(*k);
    cbc mode(k->clone());
    bytes_t by_mode(pt.size()), by_batch(pt.size());
    mode.iv = iv.data();
    mode.encrypt(pt.data(), by_mode.data(), pt.size());
    aes_cbc_job job{&aes.schedule(), iv.data(), pt.data(), by_batch.data(), 88};
    aes_cbc_encrypt_batch(&job, 1);
    EXPECT_EQ(by_batch, by_mode);
}
