// How many columns a text takes in a terminal, and the padding of a list
// column by them.

#include "client2/engine/cli/cli_columns.h"

#include <gtest/gtest.h>

namespace {

TEST(cli_columns, by_what_the_terminal_shows)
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
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.columns, cli_text_columns(r.text)) << ::testing::PrintToString(std::string(r.text));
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
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.want, cli_pad_columns(r.text, r.columns)) << ::testing::PrintToString(r.text) << " " << r.columns;
        EXPECT_EQ(r.columns, cli_text_columns(cli_pad_columns(r.text, r.columns)));
    }
}

} // namespace
