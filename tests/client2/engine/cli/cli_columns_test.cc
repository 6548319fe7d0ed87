// How many columns a text takes in a terminal, as the C library counts
// them, whatever the process's locale, and the padding of a list column by
// them.

#include "client2/engine/cli/cli_columns.h"

#include <clocale>
#include <string>

#include <gtest/gtest.h>

namespace {

// Puts a process locale in force while it lives, then the one before.
struct columns_process_locale {
    explicit columns_process_locale(const char* name) : before(std::setlocale(LC_ALL, nullptr))
    {
        ok = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~columns_process_locale() { std::setlocale(LC_ALL, before.c_str()); }
    std::string before;
    bool ok = false;
};

TEST(cli_columns, by_what_the_terminal_shows_whatever_the_process_locale)
{
    const struct {
        const char* text;
        size_t columns;
    } rows[] = {
        {"", 0},
        {"alice", 5},
        {"Jos\xc3\xa9", 4},                    // a precomposed accent
        {"Jose\xcc\x81", 4},                   // the accent as a combining mark
        {"\xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e", 6}, // three CJK ideographs
        {"\xed\x95\x9c", 2},                   // a Hangul syllable
        {"\xef\xbc\xa1", 2},                   // a full-width A
        {"\xef\xbd\xb1", 1},                   // a half-width katakana
        {"\xe3\x80\x80", 2},                   // the ideographic space
        {"\xf0\x9f\x99\x82", 2},               // an emoji
        {"\xf0\xa0\x80\x80", 2},               // an ideograph outside the BMP
        {"a\xe2\x80\x8d" "b", 2},              // a zero-width joiner
        {"\xef\xb8\x8f", 0},                   // a variation selector
        {"\xff", 1},                           // bytes that are no UTF-8 count one each
        {"\xe7\x8e", 2},
        {"\xc0\xaf", 2},                       // an overlong form
        {"\xed\xa0\x80", 3},                   // a surrogate
        // Format characters and vowel signs that a terminal draws in no
        // column of their own, and wide characters of newer Unicode.
        {"a\xe2\x81\xa6" "b\xe2\x81\xa9", 2},       // a left-to-right isolate and its end
        {"\xe2\x81\xa7\xe2\x81\xa8", 0},           // right-to-left and first strong isolates
        {"\xe0\xb2\x95\xe0\xb2\xbf", 1},           // Kannada ka with the vowel sign i
        {"\xe0\xb2\x95\xe0\xb3\x86", 1},           // Kannada ka with the vowel sign e
        {"\xea\xa6\x8f\xea\xa6\xb6", 1},           // Javanese ka with the vowel sign wulu
        {"\xe1\xac\x93\xe1\xac\xbc", 1},           // Balinese ka with the vowel sign ra repa
        {"\xf0\x96\xbf\xb0", 2},               // a Vietnamese reading mark
        {"\xf0\x98\xb4\x80", 2},               // a Tangut ideograph of the supplement
        {"\xcd\xb8", 1},                       // a code point not assigned
    };
    for (const char* name : {"C", "C.UTF-8"}) {
        columns_process_locale in(name);
        ASSERT_TRUE(in.ok) << name;
        const locale_t thread_locale = uselocale(locale_t(0));
        for (const auto& r : rows)
            EXPECT_EQ(r.columns, cli_text_columns(r.text))
                << name << " " << ::testing::PrintToString(std::string(r.text));
        // The thread's locale is as it was.
        EXPECT_EQ(thread_locale, uselocale(locale_t(0)));
    }
}

// A system without the locale: every character counts one column, and
// the padding still fills to the edge.
TEST(cli_columns, without_the_locale_each_character_counts_one)
{
    ASSERT_TRUE(cli_widths_default().has_tables());
    const cli_widths none("no-such-locale.UTF-8");
    EXPECT_FALSE(none.has_tables());
    const std::string wang = "\xe7\x8e\x8b";
    EXPECT_EQ(3u, none.text_columns(wang + "e\xcc\x81"));
    EXPECT_EQ(wang + "e", none.pad_columns(wang + "e\xcc\x81", 2));
    EXPECT_EQ(wang + "  ", none.pad_columns(wang, 3));
}

TEST(cli_columns, padding_cuts_between_characters)
{
    const std::string wang = "\xe7\x8e\x8b";
    const struct {
        std::string text;
        size_t columns;
        std::string want;
    } rows[] = {
        {"ab", 4, "ab  "},
        {"abcdef", 4, "abcd"},
        {wang + wang, 4, wang + wang},
        // A wide character at the edge gives way to a blank.
        {wang + wang, 3, wang + " "},
        {"a" + wang, 2, "a "},
        {"", 2, "  "},
        // A combining mark stays with its letter at the edge.
        {"e\xcc\x81x", 1, "e\xcc\x81"},
        {"\xe7\x8e" "a", 2, "\xe7\x8e"},
        // So does a vowel sign, and an isolate takes no column.
        {"\xe0\xb2\x95\xe0\xb2\xbf" "x", 1, "\xe0\xb2\x95\xe0\xb2\xbf"},
        {"\xe2\x81\xa6" "ab", 2, "\xe2\x81\xa6" "ab"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.want, cli_pad_columns(r.text, r.columns)) << ::testing::PrintToString(r.text) << " " << r.columns;
        EXPECT_EQ(r.columns, cli_text_columns(cli_pad_columns(r.text, r.columns)));
    }
}

} // namespace
