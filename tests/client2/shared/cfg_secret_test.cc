/*
 * Checks the two ways a password is encrypted: the settings files' form, which is plain
 * AES-256-CBC in base64 with a fixed initialisation vector, and the sealed form, which is binary
 * and differs on each call. The openssl command line serves as the independent reference for the
 * first form and also builds malformed blocks that the code's own encrypter would refuse to make.
 * The output string is usually preset to "unchanged" before a call that must fail, so a partial
 * write shows up. Refusals by length are checked by their log text too.
 */
#include "client2/shared/cfg_secret.h"

#include "support/child_process.h"
#include "support/hex.h"
#include "support/log_capture.h"

#include "common/uue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// openssl takes the key as one unbroken run of hex digits, so the blanks in the dump are taken
// out.
std::string key_hex(const std::string& key)
{
    std::string h = to_hex(key);
    h.erase(std::remove(h.begin(), h.end(), ' '), h.end());
    return h;
}

// Runs `openssl enc` over the input bytes and returns its standard output.
std::string openssl_enc(const std::vector<std::string>& args, const std::string& input)
{
    // The key and the initialisation vector are passed outright, so no salt or key derivation
    // enters and the same text gives the same bytes on each run. The caller's options are
    // appended, for example -d to decrypt or -nopad to encrypt a block exactly as given.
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
    // The lengths sit around a block boundary and at the limit: 15 bytes still pad to one block,
    // 16 need a second one that is all padding, and 239 is the longest text taken.
    for (size_t len : {5, 0, 15, 16, 17, 239}) {
        std::string text;
        for (size_t i = 0; i < len; i++)
            text.push_back(static_cast<char>('a' + i % 26));
        if (len == 5)
            text = "hello";
        std::string ours;
        ASSERT_TRUE(cfg_value_encrypt(text, ours, key)) << len;
        // Padding adds 1 to 16 bytes, then base64 turns each started group of 3 into 4 characters:
        // 16 bytes pad to 32 and give 44 characters, 239 pad to 240 and give 320.
        EXPECT_EQ(ours.size(), 4 * (((len / 16 + 1) * 16 + 2) / 3)) << len;
        // openssl's base64 breaks lines every 64 characters.
        std::string theirs = openssl_enc({"-a", "-A"}, text);
        EXPECT_EQ(ours, theirs) << len;

        // For length 0 the preset must be replaced by the empty text, which a decrypt that merely
        // returned true would not do.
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
    // 240 bytes are 15 full blocks, so padding would add a sixteenth and make 256 bytes, a size
    // that decryption refuses.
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
    // One flipped bit in the key is enough to turn the decrypted block into noise.
    std::string wrong_key = key;
    wrong_key[0] ^= 1;

    // Each row breaks one condition. -nopad lets a row choose its own padding bytes: the last byte
    // 2 after an 'x' is inconsistent, and 0x20 claims 32 bytes in a block of 16. For "15 decoded
    // bytes", 16 bytes give 24 characters, and the first 20 of them are five whole groups, so the
    // base64 is valid and only the block size is wrong.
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

// A password is UTF-8 without a zero byte: a value that decrypts to
// anything else is damaged or another key's, and such a text is not
// written either, since it could not be read back. A last byte of 0 still
// counts as no padding, and so leaves a zero byte in the text.
TEST(cfg_secret, texts_that_no_password_is_are_refused_both_ways)
{
    const std::string& key = cfg_default_value_key();
    const std::string rows[] = {
        std::string(15, 'y') + std::string(1, '\0'),
        std::string("pass\0word", 9) + std::string(7, '\x07'),
        std::string("caf\xe9") + std::string(11, '\x0b'),       // Latin-1
        std::string("\xc3") + std::string(15, '\x0f'),           // cut short
        std::string("\xed\xa0\x80") + std::string(13, '\x0d'),  // a surrogate
    };
    for (const auto& block : rows) {
        std::string out = "unchanged";
        EXPECT_FALSE(cfg_value_decrypt(openssl_enc({"-nopad", "-a", "-A"}, block), out, key)) << to_hex(block);
        EXPECT_EQ(out, "unchanged");
        // Strips the padding as the decrypter would, so that the same text is tried in the other
        // direction. A last byte of 7 leaves the 9 bytes of "pass\0word"; a last byte of 0 strips
        // nothing and keeps the zero in the text.
        const std::string text = block.substr(0, block.size() - uint8_t(block.back()));
        EXPECT_FALSE(cfg_secret_storable(text)) << to_hex(block);
        EXPECT_FALSE(cfg_value_encrypt(text, out, key)) << to_hex(block);
    }
    // Accepted texts cover characters of one to four bytes, a tab, the empty text and the full 239
    // bytes.
    const std::string good[] = {"", "hello", "s\xc3\xa9same", "\xe5\xaf\x86\xe7\xa0\x81", "\xf0\x9f\x94\x91 tab\t",
                                std::string(239, 'x')};
    for (const auto& text : good)
        EXPECT_TRUE(cfg_secret_storable(text)) << to_hex(text);
    // Length is part of being storable, so a caller can ask beforehand instead of learning it from
    // a failed encrypt.
    EXPECT_FALSE(cfg_secret_storable(std::string(240, 'x')));
}

// The settings files' form carries no check, so damage is caught only where
// the text it leaves is no password's (above): a flipped bit turns its
// block into noise, which is seldom UTF-8 without a zero byte, and the
// padding check alone let another key's value through about once in 128.
TEST(cfg_secret, damaged_values_and_other_keys_values_are_refused)
{
    const std::string& key = cfg_default_value_key();
    // 40 bytes pad to 48, three blocks. In CBC a changed bit garbles its own block and flips the
    // same bit in the next one, so damage to the first two blocks leaves noise in the text itself
    // and not only in the padding.
    const std::string text = "correct horse battery staple, 40 bytes!!";
    std::string value;
    ASSERT_TRUE(cfg_value_encrypt(text, value, key));
    std::string raw;
    ASSERT_TRUE(uue_decode(value, raw));
    // Every bit of the first two blocks: each garbles a block of the text.
    int taken = 0;
    for (size_t bit = 0; bit < 2 * 16 * 8; bit++) {
        std::string bad = raw;
        // Bit 13, for example, is byte 1 with mask 32.
        bad[bit / 8] = static_cast<char>(bad[bit / 8] ^ (1 << bit % 8));
        std::string out;
        // Adds 1 for each value wrongly accepted. Key, text and initialisation vector are fixed,
        // so the count does not vary between runs.
        taken += cfg_value_decrypt(uue_encode(bad), out, key);
    }
    EXPECT_EQ(taken, 0);

    taken = 0;
    // Starts at 1 so that no round uses the real key. The low eight bits of i change byte 0 and
    // the rest byte 1: i = 300 flips 0x2c and 0x01. With the padding check alone about 4000 / 128
    // = 31 keys would get through.
    for (int i = 1; i <= 4000; i++) {
        std::string other = key;
        other[0] = static_cast<char>(other[0] ^ (i & 0xff));
        other[1] = static_cast<char>(other[1] ^ (i >> 8));
        std::string out;
        taken += cfg_value_decrypt(value, out, other);
    }
    EXPECT_EQ(taken, 0);
}

TEST(cfg_secret, sealed_values_keep_any_length_up_to_the_limit)
{
    const std::string& key = cfg_default_value_key();
    std::string cjk;
    for (int i = 0; i < 80; i++)
        cjk += "\xe5\xaf\x86"; // 80 characters, 240 bytes
    // Unlike the settings files' form, sealing takes texts over 239 bytes and bytes that are not
    // UTF-8. The count of 9 takes in the literal's closing zero, so that text has a zero byte
    // inside and at its end.
    const std::string texts[] = {"", "x", std::string(15, 'a'), std::string(16, 'b'), std::string(240, 'c'), cjk,
                                 std::string("bin\0ary\xff", 9), std::string(cfg_sealed_max, 'd')};
    for (const auto& text : texts) {
        std::string sealed;
        ASSERT_TRUE(cfg_value_seal(text, sealed, key)) << text.size();
        // 48 bytes are added to the padded text: "x" seals to 16 + 16 + 32 = 64 bytes, and 16
        // bytes of text to 80.
        EXPECT_EQ(sealed.size(), 16 + (text.size() / 16 + 1) * 16 + 32) << text.size();
        std::string back = "unchanged";
        ASSERT_TRUE(cfg_value_unseal(sealed, back, key)) << text.size();
        EXPECT_EQ(back, text);
        // A fresh initialisation vector each time.
        std::string again;
        ASSERT_TRUE(cfg_value_seal(text, again, key));
        EXPECT_NE(again, sealed);
    }
    log_capture logs;
    std::string out = "unchanged";
    EXPECT_FALSE(cfg_value_seal(std::string(cfg_sealed_max + 1, 'e'), out, key));
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(logs.text(), "cfg: sealed value longer than 1024 bytes, not written\n");
    EXPECT_FALSE(cfg_value_seal("x", out, "short key"));
    EXPECT_EQ(out, "unchanged");
}

TEST(cfg_secret, every_damaged_sealed_value_is_refused)
{
    const std::string& key = cfg_default_value_key();
    std::string sealed;
    ASSERT_TRUE(cfg_value_seal("open sesame", sealed, key));
    // The 11 bytes of text seal to 64 bytes, so 512 single-bit changes are tried. No part of the
    // value may be left out of the check, unlike the other form, where damage is noticed only by
    // the text it leaves.
    for (size_t bit = 0; bit < sealed.size() * 8; bit++) {
        std::string bad = sealed;
        bad[bit / 8] = static_cast<char>(bad[bit / 8] ^ (1 << bit % 8));
        std::string out = "unchanged";
        EXPECT_FALSE(cfg_value_unseal(bad, out, key)) << bit;
        EXPECT_EQ(out, "unchanged");
    }
    std::string other = key;
    // Changes the last of the 32 key bytes, so a key that was only partly used would be noticed.
    other[31] = static_cast<char>(other[31] ^ 0x80);
    // The three cut or extended values are 48, 63 and 65 bytes long instead of 64. The last row
    // hands over the base64 form of the same text under the same key: the two forms must not be
    // taken for each other.
    const struct {
        const char* what;
        std::string value;
        std::string key;
    } rows[] = {
        {"another key", sealed, other},
        {"short key", sealed, "short"},
        {"empty", "", key},
        {"a block short", sealed.substr(16), key},
        {"not whole blocks", sealed.substr(1), key},
        {"a byte more", sealed + "x", key},
        {"the settings files' form", [&] { std::string v; cfg_value_encrypt("open sesame", v, key); return v; }(), key},
    };
    for (const auto& r : rows) {
        std::string out = "unchanged";
        EXPECT_FALSE(cfg_value_unseal(r.value, out, r.key)) << r.what;
        EXPECT_EQ(out, "unchanged") << r.what;
    }
}
