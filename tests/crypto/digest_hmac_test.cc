/*
 * Checks HMAC built over several inner digests, against published vectors, Python's hmac module
 * and its own rules for key length, truncation, repeated finals and cloning. A digest_alg_hmac
 * holds the key and is itself a digest_alg, so the helper that hashes with a plain digest also
 * computes a MAC. Contexts made from it carry the running message state.
 */
#include "crypto/digest_hmac.h"

#include <gtest/gtest.h>

#include <sstream>

#include "crypto/digest_openssl.h"
#include "crypto/digest_sha0.h"
#include "support/child_process.h"
#include "support/hex.h"
#include "support/log_capture.h"
#include "test_bytes.h"

namespace {

// Works for a plain digest and for a keyed one alike, which lets the tests below hash a long key
// with the same helper that computes the MAC.
std::string mac(const digest_alg& alg, const std::string& msg)
{
    auto ctx = alg.create();
    ctx->update(msg.data(), msg.size());
    std::string out;
    digest_final_string(*ctx, out);
    return out;
}

// An hlen of 0 means the inner digest's full length, so this helper cannot ask for an empty MAC.
// The keyed object lives only for this call, which is enough because mac() drops its context
// before returning.
std::string hmac(const digest_alg* inner, const std::string& key, const std::string& msg, uint64_t hlen = 0)
{
    digest_alg_hmac h(inner, key.data(), key.size(), hlen ? hlen : inner->hlen);
    return mac(h, msg);
}

} // namespace

TEST(digest_hmac, rfc4231_sha256)
{
    struct {
        std::string key, msg;
        const char* hex; // case 5 is published cut to 128 bits
    } rows[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {hex_bytes("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    int n = 0;
    for (auto& r : rows) {
        // Two hex digits make a byte, so the expected string sets the MAC length: 64 digits ask
        // for 32 bytes, and the 32 digits of case 5 ask for 16.
        size_t hlen = strlen(r.hex) / 2;
        EXPECT_EQ(lower_hex(hmac(&alg_sha256, r.key, r.msg, hlen)), r.hex) << "case " << ++n;
    }
}

// Key lengths around the block length, against Python's hmac module.
TEST(digest_hmac, matches_python_hmac)
{
    const struct {
        const char* name;
        const digest_alg* alg;
    } algs[] = {{"sha1", &alg_sha1}, {"sha256", &alg_sha256}, {"md5", &alg_md5}};
    std::ostringstream in, expected;
    for (auto& a : algs) {
        // With a 64-byte block, 63 and 64 are used directly while 65 and 200 are hashed first; 0
        // covers the empty key.
        for (size_t klen : {0, 1, 20, 63, 64, 65, 200}) {
            std::string key = pattern(klen, unsigned(klen) + 1);
            // The extra byte keeps the message from being empty: the lengths run from 1 for the
            // empty key to 601 for the 200-byte one.
            std::string msg = pattern(klen * 3 + 1, unsigned(klen) + 2);
            in << a.name << " " << lower_hex(key) << " " << lower_hex(msg) << "\n";
            expected << lower_hex(hmac(a.alg, key, msg)) << "\n";
        }
    }
    std::string out;
    // Splitting on a single space keeps the empty key as an empty field. The newline left on the
    // message is whitespace, which bytes.fromhex skips.
    ASSERT_TRUE(run_tool({"python3", "-c",
                          "import sys, hmac\n"
                          "for line in sys.stdin:\n"
                          "    name, key, msg = line.split(' ')\n"
                          "    print(hmac.new(bytes.fromhex(key), bytes.fromhex(msg), name).hexdigest())\n"},
                         in.str(), out));
    EXPECT_EQ(out, expected.str());
}

TEST(digest_hmac, long_key_is_its_digest_and_block_key_is_used_as_is)
{
    const digest_alg* inners[] = {&alg_sha0, &alg_sha256};
    for (const digest_alg* inner : inners) {
        // One byte over the 64-byte block is the shortest key that gets replaced by its digest.
        std::string long_key = pattern(65, 1);
        EXPECT_EQ(hmac(inner, long_key, "msg"), hmac(inner, mac(*inner, long_key), "msg"));
        // A key of exactly one block must not be hashed: the two differ.
        std::string block_key = pattern(64, 2);
        EXPECT_NE(hmac(inner, block_key, "msg"), hmac(inner, mac(*inner, block_key), "msg"));
        // Zero bytes padding a short key to the block change nothing.
        EXPECT_EQ(hmac(inner, "k", "msg"), hmac(inner, std::string("k") + std::string(63, '\0'), "msg"));
    }
}

TEST(digest_hmac, truncation)
{
    std::string key = pattern(20, 3), msg = "payload";
    std::string full = hmac(&alg_sha1, key, msg);
    std::string cut = hmac(&alg_sha1, key, msg, 12);
    EXPECT_EQ(cut.size(), 12u);
    EXPECT_EQ(cut, full.substr(0, 12));

    digest_alg_hmac sha0_12(&alg_sha0, key.data(), key.size(), 12);
    // Truncation shortens only the output; the block length still comes from the inner digest.
    EXPECT_EQ(sha0_12.blen, 64u);
    EXPECT_EQ(sha0_12.hlen, 12u);
    EXPECT_EQ(mac(sha0_12, msg), hmac(&alg_sha0, key, msg).substr(0, 12));
}

TEST(digest_hmac, longer_output_than_the_digest_is_cut_to_it)
{
    // Must exist before the constructor runs, because that is where the assertion is logged.
    // Construction still goes on, with 32 cut down to SHA-1's 20 bytes.
    log_capture logs;
    digest_alg_hmac h(&alg_sha1, "k", 1, 32);
    EXPECT_TRUE(logs.contains("assert hlen <= alg->hlen"));
    EXPECT_EQ(h.hlen, 20u);
    EXPECT_EQ(mac(h, "m"), hmac(&alg_sha1, "k", "m"));
}

TEST(digest_hmac, final_repeats_and_contexts_are_independent)
{
    std::string key = pattern(32, 4);
    digest_alg_hmac h(&alg_sha0, key.data(), key.size(), 20);
    auto a = h.create();
    auto b = h.create();
    a->update("ab", 2);
    b->update("abc", 3);
    std::string a1, a2, b1;
    digest_final_string(*a, a1);
    digest_final_string(*a, a2);
    digest_final_string(*b, b1);
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(a1, mac(h, "ab"));
    // Adding "c" after two finals must give the MAC of "abc", the message b took in one piece. It
    // would not if a final had left its padding in the running state.
    a->update("c", 1);
    digest_final_string(*a, a2);
    EXPECT_EQ(a2, b1);
    // The context names the keyed algorithm, not the inner SHA-0.
    EXPECT_EQ(a->alg, &h);
}

TEST(digest_hmac, clone_outlives_the_original)
{
    std::string key = pattern(40, 5);
    // Declared outside the block so that it survives h; a clone that referred back to h would be
    // left dangling at the closing brace.
    std::unique_ptr<mac_alg> copy;
    std::string expected;
    {
        digest_alg_hmac h(&alg_sha256, key.data(), key.size(), 16);
        expected = mac(h, "m");
        copy = h.clone();
    }
    EXPECT_EQ(copy->hlen, 16u);
    EXPECT_EQ(mac(*copy, "m"), expected);
    // The copy is the last keyed object alive, and the contexts ended inside mac(), so both gauges
    // must now read zero.
    copy.reset();
    EXPECT_EQ(digest_alg_hmac_gauge.current.load(), 0);
    EXPECT_EQ(digest_ctx_gauge.current.load(), 0);
}
