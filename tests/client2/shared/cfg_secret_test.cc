#include "client2/shared/cfg_secret.h"

#include "support/child_process.h"
#include "support/hex.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string key_hex(const std::string& key)
{
    std::string h = to_hex(key);
    h.erase(std::remove(h.begin(), h.end(), ' '), h.end());
    return h;
}

// Runs `openssl enc` over the input bytes and returns its standard output.
std::string openssl_enc(const std::vector<std::string>& args, const std::string& input)
{
    std::vector<std::string> argv = {"openssl", "enc", "-aes-256-cbc", "-nosalt", "-K",
        key_hex(cfg_default_value_key()), "-iv", "00000000000000000000000000000000"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    run_tool(argv, input, out);
    return out;
}

} // namespace

TEST(cfg_secret, the_default_key_is_the_known_constant)
{
    EXPECT_EQ(key_hex(cfg_default_value_key()), "3E8A6F0D9C2B7541A8E6D0F39B2C7E4158D3A6F0C9E2B74D1A8F6E03C5D92B7A");
}

TEST(cfg_secret, values_match_openssl_both_ways)
{
    const std::string& key = cfg_default_value_key();
    for (size_t len : {5, 0, 15, 16, 17, 239}) {
        std::string text;
        for (size_t i = 0; i < len; i++)
            text.push_back(static_cast<char>('a' + i % 26));
        if (len == 5)
            text = "hello";
        std::string ours;
        ASSERT_TRUE(cfg_value_encrypt(text, ours, key)) << len;
        EXPECT_EQ(ours.size(), 4 * (((len / 16 + 1) * 16 + 2) / 3)) << len;
        // openssl's base64 breaks lines every 64 characters.
        std::string theirs = openssl_enc({"-a", "-A"}, text);
        EXPECT_EQ(ours, theirs) << len;

        std::string back = "unchanged";
        ASSERT_TRUE(cfg_value_decrypt(theirs, back, key)) << len;
        EXPECT_EQ(back, text);
        // openssl reads ours back.
        EXPECT_EQ(openssl_enc({"-d", "-a", "-A"}, ours + "\n"), text) << len;
    }
}

TEST(cfg_secret, texts_that_could_not_be_read_back_are_refused)
{
    log_capture logs;
    std::string out = "unchanged";
    EXPECT_FALSE(cfg_value_encrypt(std::string(240, 's'), out, cfg_default_value_key()));
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(logs.text(), "cfg: secret value longer than 239 bytes, not written\n");
    EXPECT_FALSE(cfg_value_encrypt("x", out, "short key"));
    EXPECT_EQ(out, "unchanged");
}

TEST(cfg_secret, bad_values_leave_the_target_unchanged)
{
    const std::string& key = cfg_default_value_key();
    std::string good;
    ASSERT_TRUE(cfg_value_encrypt("hello", good, key));
    std::string wrong_key = key;
    wrong_key[0] ^= 1;

    struct row {
        const char* what;
        std::string value;
        std::string key;
    } rows[] = {
        {"empty", "", key},
        {"not a multiple of 4", good.substr(1), key},
        {"15 decoded bytes", openssl_enc({"-nopad", "-a", "-A"}, std::string(16, 'x')).substr(0, 20), key},
        {"256 decoded bytes", openssl_enc({"-nopad", "-a", "-A"}, std::string(256, 'x')), key},
        {"not base64", "!!!!" + good.substr(4), key},
        {"wrong padding", openssl_enc({"-nopad", "-a", "-A"}, std::string(15, 'x') + "\x02"), key},
        {"pad larger than the data", openssl_enc({"-nopad", "-a", "-A"}, std::string(15, 'x') + "\x20"), key},
        {"wrong key", good, wrong_key},
    };
    for (const auto& r : rows) {
        std::string out = "unchanged";
        EXPECT_FALSE(cfg_value_decrypt(r.value, out, r.key)) << r.what;
        EXPECT_EQ(out, "unchanged") << r.what;
    }
}

TEST(cfg_secret, a_zero_last_byte_keeps_the_whole_block)
{
    std::string block = std::string(15, 'y') + std::string(1, '\0');
    std::string out;
    ASSERT_TRUE(cfg_value_decrypt(openssl_enc({"-nopad", "-a", "-A"}, block), out, cfg_default_value_key()));
    EXPECT_EQ(out, block);
}
