/*
 * Pins the Base64 encoder and decoder to known answers, round-trips random input and checks that
 * bad text is refused.
 */
#include "common/uue.h"

#include <gtest/gtest.h>

#include <random>

#include "support/log_capture.h"

TEST(uue, known_answers_round_trip)
{
    // RFC 4648 section 10.
    struct row {
        const char* plain;
        const char* text;
    } rows[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (auto& r : rows) {
        EXPECT_EQ(uue_encode(std::string(r.plain)), r.text);
        if (!*r.text)
            continue;
        std::string out;
        ASSERT_TRUE(uue_decode(std::string(r.text), out)) << r.text;
        EXPECT_EQ(out, r.plain);
    }
    std::string out;
    ASSERT_TRUE(uue_decode(std::string("QQ=="), out));
    // Q is 16, so QQ gives 010000 010000; the first eight bits are 0x41, and the other four are
    // dropped.
    EXPECT_EQ(out, "A");
    ASSERT_TRUE(uue_decode(std::string("QUJD"), out));
    EXPECT_EQ(out, "ABC");
}

TEST(uue, random_bytes_round_trip)
{
    // The fixed seed repeats the same input in each run. Lengths 0 to 199 cover all three
    // remainders modulo 3, and so each kind of padding.
    std::mt19937 rng(7);
    for (size_t n = 0; n < 200; ++n) {
        std::string in(n, '\0');
        for (auto& c : in)
            c = static_cast<char>(rng());
        std::string text = uue_encode(in);
        ASSERT_EQ(text.size(), uue_encoded_size(n));
        if (n == 0)
            continue;
        std::string out;
        ASSERT_TRUE(uue_decode(text, out));
        EXPECT_EQ(out, in);
    }
}

TEST(uue, invalid_text_fails_and_leaves_output)
{
    log_capture cap;
    // Data after padding, padding too early, lengths not divisible by 4, and characters outside
    // the alphabet.
    const char* bad[] = {"QQ=A", "QQ==QUI=", "=QQQ", "QQ", "QUJ", "QU!D", "QUJD\n", "Q\x80==", "QUJDQ===x"};
    for (const char* t : bad) {
        std::string out = "keep";
        EXPECT_FALSE(uue_decode(std::string(t), out)) << t;
        EXPECT_EQ(out, "keep") << t;
    }
    // The raw form with a bad length asserts and never reads past it.
    char buf[4];
    EXPECT_FALSE(uue_decode("QUJDQ", 5, buf));
    EXPECT_TRUE(cap.contains("assert len && ! (len % 4)"));
    EXPECT_TRUE(uue_decode("", 0, buf));
}
