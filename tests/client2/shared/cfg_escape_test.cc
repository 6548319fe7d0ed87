/*
 * Checks that escaping and unescaping undo each other, and what happens to text outside the known
 * pairs.
 */
#include "client2/shared/cfg_escape.h"

#include <gtest/gtest.h>

TEST(cfg_escape, the_seven_pairs_both_ways)
{
    struct row {
        std::string plain, escaped;
    } rows[] = {
        {"a,b\\c", "a\\,b\\\\c"},
        {"\t\n\r[]", "\\t\\n\\r\\[\\]"},
        {"plain text, with blanks ", "plain text\\, with blanks "},
        {"", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(cfg_escape(r.plain), r.escaped);
        std::string s = r.escaped;
        cfg_unescape(s);
        EXPECT_EQ(s, r.plain);
    }
}

TEST(cfg_escape, odd_backslashes_stay_and_zero_ends_the_text)
{
    std::string s = "a\\xb\\";
    // Neither \x nor a lone backslash at the end is a pair, so both stay as written.
    cfg_unescape(s);
    EXPECT_EQ(s, "a\\xb\\");
    EXPECT_EQ(cfg_escape(std::string("ab\0cd", 5)), "ab");
}
