#include "crypto/digest.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "crypto/digest_openssl.h"
#include "crypto/digest_sha0.h"
#include "support/child_process.h"
#include "support/hex.h"
#include "test_bytes.h"

namespace {

std::string hash(const digest_alg& alg, const std::string& msg)
{
    auto ctx = alg.create();
    ctx->update(msg.data(), msg.size());
    std::string out;
    digest_final_string(*ctx, out);
    return out;
}

struct named_alg {
    const char* name; // as hashlib calls it
    const digest_alg* alg;
};

const named_alg library_algs[] = {{"sha1", &alg_sha1}, {"sha256", &alg_sha256}, {"md5", &alg_md5}};
const named_alg all_algs[] = {{"sha0", &alg_sha0}, {"sha1", &alg_sha1}, {"sha256", &alg_sha256}, {"md5", &alg_md5}};

std::vector<const sha0_engine*> sha0_engines()
{
    std::vector<const sha0_engine*> e{&sha0_engine_portable};
    if (sha0_engine_shani())
        e.push_back(sha0_engine_shani());
    return e;
}

std::string sha0_with(const sha0_engine& engine, const std::string& msg)
{
    digest_ctx_sha0 ctx(&alg_sha0, engine);
    ctx.update(msg.data(), msg.size());
    std::string out;
    digest_final_string(ctx, out);
    return out;
}

} // namespace

TEST(digest, sha0_known_answers)
{
    struct {
        std::string msg;
        const char* hex;
    } rows[] = {
        // FIPS 180 (1993) appendix examples: one block, two blocks, a million a's.
        {"abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "d2516ee1acfa5baf33dfc1c471e438449ef134c8"},
        {std::string(1000000, 'a'), "3232affa48628a26653b5aaa44541fd90d690603"},
    };
    for (auto* e : sha0_engines())
        for (auto& r : rows)
            EXPECT_EQ(lower_hex(sha0_with(*e, r.msg)), r.hex) << e->name << " " << r.msg.size();
    // Not the SHA-1 value: the schedule must not rotate.
    EXPECT_NE(lower_hex(hash(alg_sha0, "abc")), lower_hex(hash(alg_sha1, "abc")));
    EXPECT_EQ(lower_hex(hash(alg_sha1, "abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// The engines against each other over every length up to a few blocks, fed
// in one piece so several blocks go to one compression call.
TEST(digest, sha0_engines_agree)
{
    auto ni = sha0_engine_shani();
    if (!ni)
        GTEST_SKIP() << "no SHA instructions on this processor";
    for (size_t len = 0; len < 300; ++len) {
        std::string msg = pattern(len, unsigned(len) + 100);
        EXPECT_EQ(sha0_with(sha0_engine_portable, msg), sha0_with(*ni, msg)) << len;
    }
}

TEST(digest, lengths)
{
    struct {
        const digest_alg* alg;
        uint64_t blen, hlen;
    } rows[] = {{&alg_sha0, 64, 20}, {&alg_sha1, 64, 20}, {&alg_sha256, 64, 32}, {&alg_md5, 64, 16}};
    for (auto& r : rows) {
        EXPECT_EQ(r.alg->blen, r.blen);
        EXPECT_EQ(r.alg->hlen, r.hlen);
        EXPECT_EQ(hash(*r.alg, "x").size(), r.hlen);
    }
}

// Both padding branches (the length fits after the 0x80 byte or needs a
// block of its own) and the block edges, fed in one piece, byte by byte and
// in uneven pieces.
TEST(digest, pieces_and_padding_edges)
{
    for (auto& a : all_algs) {
        for (size_t len : {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129, 1000}) {
            std::string msg = pattern(len, unsigned(len));
            std::string whole = hash(*a.alg, msg);

            auto bytewise = a.alg->create();
            for (char c : msg)
                bytewise->update(&c, 1);
            std::string out;
            digest_final_string(*bytewise, out);
            EXPECT_EQ(out, whole) << a.name << " " << len;

            auto uneven = a.alg->create();
            size_t pos = 0;
            for (size_t step = 0; pos < msg.size(); ++step) {
                size_t n = std::min(msg.size() - pos, (step * 7) % 71);
                uneven->update(msg.data() + pos, n);
                pos += n;
            }
            digest_final_string(*uneven, out);
            EXPECT_EQ(out, whole) << a.name << " " << len;
        }
    }
}

// The library adapters against Python's hashlib, over the same edges.
TEST(digest, adapters_match_hashlib)
{
    std::ostringstream script_in, expected;
    for (auto& a : library_algs) {
        for (size_t len : {0, 3, 55, 56, 64, 65, 1500}) {
            std::string msg = pattern(len, unsigned(len) + 7);
            script_in << a.name << " " << lower_hex(msg) << "\n";
            expected << lower_hex(hash(*a.alg, msg)) << "\n";
        }
    }
    std::string out;
    ASSERT_TRUE(run_tool({"python3", "-c",
                          "import sys, hashlib\n"
                          "for line in sys.stdin:\n"
                          "    name, data = (line.split() + [''])[:2]\n"
                          "    print(hashlib.new(name, bytes.fromhex(data)).hexdigest())\n"},
                         script_in.str(), out));
    EXPECT_EQ(out, expected.str());
}

TEST(digest, final_does_not_disturb_the_running_state)
{
    for (auto& a : all_algs) {
        auto ctx = a.alg->create();
        ctx->update("ab", 2);
        std::string first, second, after;
        digest_final_string(*ctx, first);
        digest_final_string(*ctx, second);
        EXPECT_EQ(first, second) << a.name;
        EXPECT_EQ(first, hash(*a.alg, "ab")) << a.name;
        ctx->update("c", 1);
        digest_final_string(*ctx, after);
        EXPECT_EQ(after, hash(*a.alg, "abc")) << a.name;
    }
    EXPECT_EQ(digest_ctx_gauge.current.load(), 0);
}

// A clone goes on from the state it was made in, apart from its original,
// and final_once gives what final gives; the HMAC builds its messages on
// both.
TEST(digest, clones_go_on_apart_and_final_once_matches_final)
{
    for (auto& a : all_algs) {
        auto ctx = a.alg->create();
        ctx->update("ab", 2);
        auto copy = ctx->clone();
        ctx->update("c", 1);
        copy->update("x", 1);
        std::string abc(a.alg->hlen, '\0'), abx(a.alg->hlen, '\0');
        ctx->final_once(abc.data());
        copy->final_once(abx.data());
        EXPECT_EQ(abc, hash(*a.alg, "abc")) << a.name;
        EXPECT_EQ(abx, hash(*a.alg, "abx")) << a.name;
    }
    EXPECT_EQ(digest_ctx_gauge.current.load(), 0);
}
