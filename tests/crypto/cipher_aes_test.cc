/*
 * Runs single AES blocks through key objects, against published vectors, against the portable
 * engine and through the parameter checks of alg_aes. Tests that must pick an engine construct
 * cipher_key_aes directly, while those about parameters, cloning and lifetime go through
 * alg_aes.create_key. Both kinds use run_block for the separate-buffer calls.
 */
#include "crypto/cipher_aes.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/hex.h"
#include "support/log_capture.h"
#include "test_bytes.h"
#include "test_engines.h"

namespace {

// The key methods take bare pointers with no length, so the input must hold at least 16 bytes. The
// output is a separate buffer, which leaves the input intact for the caller to compare.
std::string run_block(const cipher_key& key, const std::string& in, bool enc)
{
    std::string out(16, '\0');
    if (enc)
        key.encrypt(in.data(), out.data());
    else
        key.decrypt(in.data(), out.data());
    return out;
}

} // namespace

TEST(cipher_aes, fips197_appendix_c)
{
    const std::string pt = hex_bytes("00112233445566778899aabbccddeeff");
    // One 32-byte string serves all three rows: each key is its first key_len bytes, so the
    // 16-byte key is 00 to 0f.
    const std::string key = hex_bytes("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    struct {
        size_t key_len;
        int rounds;
        const char* ct;
    } rows[] = {
        {16, 10, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {24, 12, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {32, 14, "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (auto* e : aes_engines_here()) {
        for (auto& r : rows) {
            cipher_key_aes k(&alg_aes, reinterpret_cast<const uint8_t*>(key.data()), r.key_len, *e);
            EXPECT_EQ(k.rounds(), r.rounds);
            EXPECT_EQ(lower_hex(run_block(k, pt, true)), r.ct) << e->name << " " << r.key_len;
            EXPECT_EQ(lower_hex(run_block(k, hex_bytes(r.ct), false)), lower_hex(pt)) << e->name << " " << r.key_len;
            // In place.
            std::string buf = pt;
            k.encrypt(buf.data(), buf.data());
            EXPECT_EQ(lower_hex(buf), r.ct);
        }
    }
}

// Every engine against the portable one on random keys and blocks, both
// directions.
TEST(cipher_aes, engines_agree)
{
    for (auto* e : aes_engines_here()) {
        for (size_t key_len : {16, 24, 32}) {
            for (unsigned i = 0; i < 50; ++i) {
                // Adding 1000 keeps the block seeds apart from the key seeds, which run from 0 to
                // 49.
                std::string key = pattern(key_len, i), block = pattern(16, i + 1000);
                auto k = reinterpret_cast<const uint8_t*>(key.data());
                cipher_key_aes a(&alg_aes, k, key_len, aes_engine_portable);
                cipher_key_aes b(&alg_aes, k, key_len, *e);
                EXPECT_EQ(run_block(a, block, true), run_block(b, block, true)) << e->name;
                EXPECT_EQ(run_block(a, block, false), run_block(b, block, false)) << e->name;
                EXPECT_EQ(run_block(b, run_block(b, block, true), false), block) << e->name;
            }
        }
    }
}

TEST(cipher_aes, key_parameters)
{
    struct {
        // Both columns are in bits. A request of 0 selects 256, and an unsupported length yields
        // 0, which create_key below treats as a refusal.
        unsigned kl, used;
    } rows[] = {{0, 256}, {128, 128}, {192, 192}, {256, 256}, {64, 0}, {320, 0}, {255, 0}, {1, 0}};
    for (auto& r : rows)
        EXPECT_EQ(alg_aes.init_kl(r.kl), r.used) << r.kl;
    EXPECT_TRUE(alg_aes.init_kr(0));
    EXPECT_TRUE(alg_aes.init_kr(1));
    EXPECT_FALSE(alg_aes.init_kr(2));
    EXPECT_EQ(alg_aes.blen, 16u);

    std::string key = pattern(32, 9);
    // Asking for 0 bits still reads 32 key bytes, since 0 stands for 256; the matching ciphertexts
    // below confirm it.
    auto k0 = alg_aes.create_key(0, 1, key.data());
    auto k256 = alg_aes.create_key(256, 1, key.data());
    ASSERT_TRUE(k0 && k256);
    EXPECT_EQ(k0->alg, &alg_aes);
    std::string block = pattern(16, 10);
    EXPECT_EQ(run_block(*k0, block, true), run_block(*k256, block, true));

    log_capture logs;
    EXPECT_EQ(alg_aes.create_key(64, 1, key.data()), nullptr);
    EXPECT_EQ(alg_aes.create_key(256, 2, key.data()), nullptr);
    EXPECT_EQ(alg_aes.create_key(256, 1, nullptr), nullptr);
    // Each of the three refused calls logs once. The capture starts after the successful calls, so
    // it counts refusals alone.
    EXPECT_EQ(logs.writes().size(), 3u);
    EXPECT_TRUE(logs.contains("assert init_kl(kl) && init_kr(kr) && key in "));
}

TEST(cipher_aes, clone_is_independent_of_the_original)
{
    std::string key = pattern(32, 11), block = pattern(16, 12);
    auto k = alg_aes.create_key(256, 1, key.data());
    std::string expected = run_block(*k, block, true);
    auto copy = k->clone();
    // Destroying the original first means a copy that still pointed into it would be using freed
    // memory in the next line.
    k.reset();
    EXPECT_EQ(run_block(*copy, block, true), expected);
    EXPECT_EQ(copy->alg, &alg_aes);
    // The gauge is read before the locals go out of scope, so the copy has to be released by hand,
    // as k was above. A key still alive anywhere else in the process would also fail the check.
    copy.reset();
    EXPECT_EQ(cipher_key_gauge.current.load(), 0);
}
