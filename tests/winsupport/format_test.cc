#include "winsupport/format.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "winsupport/ref_string.h"

// The bounded convention: what fits is written with a NUL; a result that
// did not fit is the capacity that would have sufficed.
TEST(winsupport_format, bounded_result)
{
    char buf[8];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(winsupport_format(buf, 4, "%s", "abcde"), 6u);
    EXPECT_EQ(std::string(buf, 4), std::string("abc\0", 4));
    EXPECT_EQ(buf[4], 'x');
    EXPECT_EQ(winsupport_format(buf, 6, "%s", "abcde"), 5u);
    EXPECT_EQ(winsupport_format(buf, 5, "%s", "abcd"), 4u);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(winsupport_format(nullptr, 0, "%d", 12345), 6u);

    char16_t wbuf[4];
    EXPECT_EQ(winsupport_format(wbuf, 4, u"%s", u"abcde"), 6u);
    EXPECT_EQ(std::u16string(wbuf), u"abc");
}

TEST(winsupport_format, conversions_of_the_narrow_form)
{
    int count = -1;
    const winsupport_ansi_string ansi = {3, 8, "abcdef"};
    const winsupport_unicode_string uni = {4, 8, u"xyz"};
    const struct {
        std::string got;
        const char* want;
    } rows[] = {
        {[] { char b[64]; winsupport_format(b, sizeof b, "%d.%d.%d", 2, 4, 79); return std::string(b); }(), "2.4.79"},
        // MSVC size prefixes.
        {[] { char b[64]; winsupport_format(b, sizeof b, "%I64d|%I32u|%Iu|%I64X", -5000000000LL, 4000000000u, size_t(7), 0xABCDEF0123ULL); return std::string(b); }(),
         "-5000000000|4000000000|7|ABCDEF0123"},
        {[] { char b[64]; winsupport_format(b, sizeof b, "%hd|%hhu|%lld|%zu", 70000, 300, 1LL << 40, size_t(9)); return std::string(b); }(),
         "4464|44|1099511627776|9"},
        // Flags, width and precision, also from the arguments (a negative
        // width justifies left).
        {[] { char b[64]; winsupport_format(b, sizeof b, "[%5d|%-5d|%05d|%+d|% d|%#x|%*d|%.*f]", 42, 42, 42, 42, 42, 255, -4, 7, 2, 3.14159); return std::string(b); }(),
         "[   42|42   |00042|+42| 42|0xff|7   |3.14]"},
        // Strings: null prints nothing; precision cuts; the other width
        // converts (as UTF-8 with "#").
        {[] { char b[64]; winsupport_format(b, sizeof b, "<%s>%.2s|%6s|%-4s|", static_cast<const char*>(nullptr), "abc", "r", "l"); return std::string(b); }(),
         "<>ab|     r|l   |"},
        {[] { char b[64]; winsupport_format(b, sizeof b, "%S|%ls|%ws|%#S|%C|%lc|%c", u"wide", u"l", u"w", u"\u00e9t\u00e9", u'W', u'L', 'c'); return std::string(b); }(),
         nullptr},
        {[&] { char b[64]; winsupport_format(b, sizeof b, "%Z|%wZ", &ansi, &uni); return std::string(b); }(), "abc|xy"},
        {[] { char b[64]; winsupport_format(b, sizeof b, "%p", reinterpret_cast<void*>(0xABC)); return std::string(b); }(),
         "0000000000000ABC"},
        {[&] { char b[64]; winsupport_format(b, sizeof b, "abc%ndef", &count); return std::string(b); }(), "abcdef"},
        // Floating point, and a precision past 310 is held there.
        {[] { char b[64]; winsupport_format(b, sizeof b, "%e|%g|%a|%.0f", 12345.678, 0.0001, 1.0, 2.5); return std::string(b); }(),
         "1.234568e+04|0.0001|0x1p+0|2"},
        {[] { char b[1024]; size_t n = winsupport_format(b, sizeof b, "%.400f", 1.0); return std::to_string(n); }(), "312"},
        {[] { char b[64]; winsupport_format(b, sizeof b, "100%% %y %"); return std::string(b); }(), "100% %y %"},
    };
    for (auto& r : rows) {
        if (r.want) {
            EXPECT_EQ(r.got, r.want);
        }
    }
    EXPECT_EQ(rows[5].got.substr(0, 14), "wide|l|w|\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(rows[5].got.substr(14), "|W|L|c");
    EXPECT_EQ(count, 3);
}

TEST(winsupport_format, conversions_of_the_wide_form)
{
    char16_t b[64];
    winsupport_format(b, 64, u"%s|%S|%hs|%#S|%d|%c|%C|%5.1f", u"\u20ac", "n", "h", "\xc3\xa9", -3, u'\u20ac', 'x', 2.25);
    EXPECT_EQ(std::u16string(b), u"\u20ac|n|h|\u00e9|-3|\u20ac|x|  2.2");
    const winsupport_unicode_string uni = {4, 8, u"xyz"};
    const winsupport_ansi_string ansi = {2, 8, "ab"};
    winsupport_format(b, 64, u"%Z|%hZ|%s", &uni, &ansi, static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(std::u16string(b), u"xy|ab|");
}

TEST(winsupport_format, string_form_grows_to_fit)
{
    CRefStringA s;
    std::string big(1000, 'q');
    ASSERT_TRUE(s.format("%s-%d", big.c_str(), 5));
    EXPECT_EQ(std::string(s.c_str()), big + "-5");
    EXPECT_EQ(s.length(), 1002u);
    CRefStringW w;
    ASSERT_TRUE(w.format(u"%d.%d.%d", 2, 4, 79));
    EXPECT_EQ(std::u16string(w.c_str()), u"2.4.79");
}
