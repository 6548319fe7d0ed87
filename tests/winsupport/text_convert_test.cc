#include "winsupport/text_convert.h"

#include <gtest/gtest.h>
#include <string>

TEST(text_convert, utf16_to_utf8)
{
    char out[32];
    const char16_t lone[] = {0xD800, u'A', 0};
    EXPECT_EQ(winsupport_utf16_to_utf8(out, sizeof out, lone, -1), 2u);
    EXPECT_STREQ(out, "?A");
    const char16_t mixed[] = {u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xDC00, 0};
    EXPECT_EQ(winsupport_utf16_to_utf8(out, sizeof out, mixed, -1), 11u);
    EXPECT_STREQ(out, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80?");
    // A sequence that does not fit is not written in part.
    EXPECT_EQ(winsupport_utf16_to_utf8(out, 4, mixed, -1), 12u);
    EXPECT_STREQ(out, "a\xc3\xa9");
    EXPECT_EQ(winsupport_utf16_to_utf8(out, 5, u"\u20ac\u20ac", -1), 7u);
    EXPECT_STREQ(out, "\xe2\x82\xac");
    // An explicit length stops early and passes NULs through.
    EXPECT_EQ(winsupport_utf16_to_utf8(out, sizeof out, u"abc", 2), 2u);
    EXPECT_STREQ(out, "ab");
}

TEST(text_convert, utf8_to_utf16)
{
    const struct {
        const char* in;
        std::u16string out;
    } rows[] = {
        {"a\xc3\xa9\xe2\x82\xac", u"a\u00e9\u20ac"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},
        {"\xf4\x90\x80\x80", u"??"},         // above 0x10FFFF
        {"\xf8\x88\x80\x80\x80z", u"?z"},    // a five-byte form, consumed whole
        {"\x80z", u"?z"},                    // a stray continuation byte
        {"\xc3z", u"?z"},                    // a cut sequence: one byte
        {"\xc0\xaf", u"?"},                  // overlong
        {"\xed\xa0\x80", u"?"},              // an encoded surrogate
    };
    for (auto& r : rows) {
        char16_t out[16];
        size_t n = winsupport_utf8_to_utf16(out, 16, r.in, -1);
        EXPECT_EQ(std::u16string(out, n), r.out) << r.in;
    }
}

TEST(text_convert, numbers_search_and_case)
{
    char buf[4];
    EXPECT_EQ(winsupport_u32_to_text(123, buf, sizeof buf), 3u);
    EXPECT_STREQ(buf, "123");
    EXPECT_EQ(winsupport_u32_to_text(12345, buf, sizeof buf), 6u);
    char16_t w[24];
    winsupport_i64_to_text(-9223372036854775807LL - 1, w, 24);
    EXPECT_EQ(std::u16string(w), u"-9223372036854775808");

    const struct {
        const char16_t* in;
        int32_t v;
    } ints[] = {{u"  \t42x", 42}, {u"-17", -17}, {u"+5", 5}, {u"x1", 0}, {u"", 0}, {u"99999999999", 2147483647},
                {u"-99999999999", -2147483647 - 1}};
    for (auto& r : ints)
        EXPECT_EQ(winsupport_parse_int(r.in), r.v);

    EXPECT_EQ(winsupport_find("abcabc", 6, "ca", 2), 2);
    EXPECT_EQ(winsupport_find("abc", 3, "abcd", 4), -1);
    EXPECT_EQ(winsupport_find_nocase(u"Hello \u00c9T\u00c9", 9, u"\u00e9t\u00e9", 3), 6);
    EXPECT_EQ(winsupport_compare_nocase(u"Tarnell", 7, u"tARNELL", 7), 0);
    EXPECT_EQ(winsupport_compare_nocase(u"\u0416", 1, u"\u0436", 1), 0);
    EXPECT_EQ(winsupport_compare_nocase(u"abc", 3, u"abcd", 4), -1);
    EXPECT_EQ(winsupport_compare_nocase(u"b", 1, u"A", 1), 1);
    const char16_t with_nul_a[] = {u'a', 0, u'b'};
    const char16_t with_nul_b[] = {u'A', 0, u'B'};
    EXPECT_EQ(winsupport_compare_nocase(with_nul_a, 3, with_nul_b, 3), 0);
}
