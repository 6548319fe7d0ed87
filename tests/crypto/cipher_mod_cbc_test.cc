/*
 * Exercises CBC encryption and decryption over every AES engine available here, against published
 * vectors and the openssl tool, then the argument checks and cloning. The caller sets c.iv to a
 * 16-byte block before a message; encrypt moves that pointer to its last ciphertext block, while
 * decrypt leaves it alone. Most tests therefore set it again between calls, and the buffer it
 * points into has to stay alive.
 */
#include "crypto/cipher_mod_cbc.h"

#include <gtest/gtest.h>

#include <vector>

#include "crypto/cipher_aes.h"
#include "support/child_process.h"
#include "support/hex.h"
#include "support/log_capture.h"
#include "test_bytes.h"
#include "test_engines.h"

namespace {

// The cbc object takes ownership of the key. Building the key directly, not through alg_aes, lets
// the caller choose the engine, and the length of the string decides between AES-128, 192 and 256.
cbc make_cbc(const std::string& key, const aes_engine& e)
{
    return cbc(std::make_unique<cipher_key_aes>(&alg_aes, reinterpret_cast<const uint8_t*>(key.data()), key.size(), e));
}

// The result points into the string's own storage. Since c.iv keeps only the pointer, pass a named
// string that outlives the calls and is not resized meanwhile, never a temporary.
const uint8_t* u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// NIST SP 800-38A F.2.5 and F.2.6 (CBC-AES256).
const std::string sp_key = hex_bytes("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const std::string sp_iv = hex_bytes("000102030405060708090a0b0c0d0e0f");
const std::string sp_pt = hex_bytes("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                   "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const std::string sp_ct = hex_bytes("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                   "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");

} // namespace

TEST(cbc, sp800_38a_out_of_place_and_in_place)
{
    for (auto* e : aes_engines_here()) {
        cbc c = make_cbc(sp_key, *e);

        std::string out(sp_pt.size(), '\0');
        c.iv = u8(sp_iv);
        c.encrypt(sp_pt.data(), out.data(), out.size());
        EXPECT_EQ(out, sp_ct) << e->name;
        // The pointer now designates the last ciphertext block, in `out`.
        EXPECT_EQ(c.iv, u8(out) + 48);

        std::string back(sp_ct.size(), '\0');
        // Needed because encrypt left the pointer on the last block of out; decrypting from there
        // would garble the first plaintext block.
        c.iv = u8(sp_iv);
        c.decrypt(sp_ct.data(), back.data(), back.size());
        EXPECT_EQ(back, sp_pt) << e->name;
        EXPECT_EQ(c.iv, u8(sp_iv));

        std::string buf = sp_pt;
        c.iv = u8(sp_iv);
        c.encrypt(buf.data(), buf.data(), buf.size());
        EXPECT_EQ(buf, sp_ct) << e->name;
        // In place, the chaining block lies in the caller's own buffer: 64 bytes less one block is
        // offset 48.
        EXPECT_EQ(c.iv, u8(buf) + 48);
        c.iv = u8(sp_iv);
        // Each plaintext block needs the ciphertext block before it, which an in-place run
        // overwrites, so the decryptor has to have read that block before storing over it.
        c.decrypt(buf.data(), buf.data(), buf.size());
        EXPECT_EQ(buf, sp_pt) << e->name;
        EXPECT_EQ(c.iv, u8(sp_iv));
    }
}

// The iv pointer left by encrypt continues the chain: two calls equal one.
TEST(cbc, encrypt_continues_from_the_iv_it_leaves)
{
    for (auto* e : aes_engines_here()) {
        cbc c = make_cbc(sp_key, *e);
        std::string buf = sp_pt;
        c.iv = u8(sp_iv);
        // After this call the iv points at bytes 0 to 15 of buf. The second call starts at byte
        // 16, so it chains from that block without overwriting it.
        c.encrypt(buf.data(), buf.data(), 16);
        c.encrypt(buf.data() + 16, buf.data() + 16, 48);
        EXPECT_EQ(buf, sp_ct) << e->name;
    }
}

TEST(cbc, one_block_in_place_decrypt_uses_the_iv_block)
{
    for (auto* e : aes_engines_here()) {
        cbc c = make_cbc(sp_key, *e);
        std::string buf = sp_ct.substr(16, 16);
        // The second ciphertext block decrypts with the first as its iv. It is kept in its own
        // string, so writing the plaintext to buf cannot change it.
        std::string prev = sp_ct.substr(0, 16);
        c.iv = u8(prev);
        c.decrypt(buf.data(), buf.data(), 16);
        EXPECT_EQ(buf, sp_pt.substr(16, 16)) << e->name;
    }
}

// Random keys, IVs and lengths against `openssl enc`, for every key length
// and engine; the lengths cover the decryptor's 8-, 4- and 1-block paths.
TEST(cbc, matches_openssl_enc)
{
    for (size_t key_len : {16, 24, 32}) {
        // For example, 13 blocks can split into 8 + 4 + 1, and 88 is a long run of eights with
        // nothing left over.
        for (size_t blocks : {1, 3, 4, 5, 8, 9, 13, 20, 88}) {
            // No two combinations share this seed: 16-byte keys end at 1688 and 24-byte keys start
            // at 2401.
            unsigned seed = unsigned(key_len * 100 + blocks);
            std::string key = pattern(key_len, seed), iv = pattern(16, seed + 1), pt = pattern(blocks * 16, seed + 2);
            std::string cipher = "-aes-" + std::to_string(key_len * 8) + "-cbc";
            std::string ct;
            // Without -nopad the tool would append a whole padding block to these block-aligned
            // inputs, and the size check below would fail.
            ASSERT_TRUE(
                run_tool({"openssl", "enc", cipher, "-nopad", "-K", lower_hex(key), "-iv", lower_hex(iv)}, pt, ct));
            ASSERT_EQ(ct.size(), pt.size());
            for (auto* e : aes_engines_here()) {
                cbc c = make_cbc(key, *e);
                std::string out(pt.size(), '\0');
                c.iv = u8(iv);
                c.encrypt(pt.data(), out.data(), out.size());
                EXPECT_EQ(out, ct) << e->name << " " << key_len << " " << blocks;
                c.iv = u8(iv);
                c.decrypt(out.data(), out.data(), out.size());
                EXPECT_EQ(out, pt) << e->name << " " << key_len << " " << blocks;
            }
        }
    }
}

TEST(cbc, refused_arguments_touch_nothing)
{
    cbc c = make_cbc(sp_key, aes_engine_best());
    std::string buf = sp_pt;
    log_capture logs;
    c.iv = u8(sp_iv);
    // Zero bytes trips the same assertion as a null pointer, whereas 20 and 17 bytes fail the
    // whole-block check, for encrypt and decrypt alike.
    c.encrypt(buf.data(), buf.data(), 0);
    c.encrypt(buf.data(), buf.data(), 20);
    c.decrypt(buf.data(), buf.data(), 17);
    EXPECT_EQ(buf, sp_pt);
    EXPECT_EQ(c.iv, u8(sp_iv));
    c.iv = nullptr;
    c.encrypt(buf.data(), buf.data(), 16);
    EXPECT_EQ(buf, sp_pt);
    auto w = logs.writes();
    // One write per refused call, in call order: w[0] is the zero length, w[1] the 20 bytes, w[2]
    // the 17 and w[3] the null iv.
    ASSERT_EQ(w.size(), 4u);
    EXPECT_NE(w[0].find("assert in && out && bytes && key && iv in "), std::string::npos);
    EXPECT_NE(w[1].find("assert bytes % key->alg->blen == 0 in "), std::string::npos);
    EXPECT_NE(w[3].find("assert in && out && bytes && key && iv in "), std::string::npos);
}

TEST(cbc, clone_has_its_own_key_and_no_iv)
{
    std::unique_ptr<cipher_ctx> copy;
    {
        cbc c = make_cbc(sp_key, aes_engine_best());
        // Set before cloning, so that a clone which copied the pointer would be caught by the null
        // check below.
        c.iv = u8(sp_iv);
        copy = c.clone();
    }
    EXPECT_EQ(copy->iv, nullptr);
    std::string out(sp_pt.size(), '\0');
    copy->iv = u8(sp_iv);
    copy->encrypt(sp_pt.data(), out.data(), out.size());
    EXPECT_EQ(out, sp_ct);
    // Releasing the copy must free its key as well, because both gauges are read while the test is
    // still running.
    copy.reset();
    EXPECT_EQ(cipher_ctx_gauge.current.load(), 0);
    EXPECT_EQ(cipher_key_gauge.current.load(), 0);
}
