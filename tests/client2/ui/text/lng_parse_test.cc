/*
 * Pins down the grammar of language files. One table of cases runs twice: through lng_load, which
 * changes the process-wide table, and through lng_parse_into, which fills a map and a line counter
 * that the caller owns. Both must replace the whole table on success and leave it alone on
 * failure. The remaining tests cover byte-order marks, CR LF line ends, the line length limit and
 * the moment at which an entry is completed.
 */
#include "client2/ui/text/lng.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct entry {
    lng_key key;
    std::string text;
};

// For a refused file the line is that of the offending line; for an accepted one it is one past
// the last line read, so empty input gives 1. The entries stay empty for refused files, since the
// tests then compare with the earlier table.
struct grammar_case {
    const char* what;
    std::string file;
    bool ok;
    uint32_t line;              // lng_parse_line_number afterwards
    std::vector<entry> entries; // the whole table on success
};

const uint32_t IDD_ABOUT = 463, IDM_MAIN = 32715, ID_ABOUT = 32787;

// A plain string has the key {1, id, 0} and a dialog caption {dialog, 0, 0}; a dotted name puts
// its second id and its variant number into the last two parts. An equals sign that touches the
// name or variant number counts only as its end: "IDS_LANGUAGE= " is refused while "IDS_LANGUAGE==
// " passes, and ".2= " is refused while ".2x= " passes as variant 2.
const grammar_case cases[] = {
    {"a string", "IDS_ERROR = \"Fehler\"\n", true, 2, {{{1, 159, 0}, "Fehler"}}},
    {"no line end at the end", "IDS_ERROR = \"Fehler\"", true, 2, {{{1, 159, 0}, "Fehler"}}},
    {"tabs and blanks around the equals sign", "IDS_ERROR\t =\t\"x\"", true, 2, {{{1, 159, 0}, "x"}}},
    {"equals sign right after the name", "IDS_LANGUAGE= \"de\"\n", false, 1, {}},
    {"equals sign twice after the name", "IDS_LANGUAGE== \"de\"\n", true, 2, {{{1, 145, 0}, "de"}}},
    {"name alone", "IDS_ERROR\n", false, 1, {}},
    {"name and blanks", "IDS_ERROR   \n", false, 1, {}},
    {"no equals sign", "IDS_ERROR \"x\"\n", false, 1, {}},
    {"dialog caption", "IDD_ABOUT = \"Info\"", true, 2, {{{IDD_ABOUT, 0, 0}, "Info"}}},
    {"dialog control by standard button", "IDD_ABOUT.IDOK = \"Schliessen\"", true, 2,
     {{{IDD_ABOUT, 1, 0}, "Schliessen"}}},
    {"menu item", "IDM_MAIN.ID_ABOUT = \"&Info...\"", true, 2, {{{IDM_MAIN, ID_ABOUT, 0}, "&Info..."}}},
    {"menu item variant, blank after the number", "IDM_MAIN.ID_ABOUT.2 = \"v\"", true, 2,
     {{{IDM_MAIN, ID_ABOUT, 2}, "v"}}},
    {"variant number followed by the equals sign", "IDM_MAIN.ID_ABOUT.2= \"v\"", false, 1, {}},
    {"variant number followed by a letter", "IDM_MAIN.ID_ABOUT.2x= \"v\"", true, 2,
     {{{IDM_MAIN, ID_ABOUT, 2}, "v"}}},
    {"variant without a number", "IDM_MAIN.ID_ABOUT.x = \"v\"", false, 1, {}},
    {"variant number at the end of the line", "IDM_MAIN.ID_ABOUT.2", false, 1, {}},
    {"unknown second part", "IDD_ABOUT.IDC_NOPE = \"x\"", false, 1, {}},
    {"lower-case name", "ids_error = \"x\"", false, 1, {}},
    {"unknown name on line 7",
     "# a\n\nIDS_ERROR = \"x\"\n  # b\nIDS_YES = \"ja\"\n\"-\"\nIDS_NOPE = \"y\"\nIDS_NO = \"nein\"\n", false, 7, {}},
    {"value without quotes is empty", "IDS_ERROR = Fehler\n", true, 2, {{{1, 159, 0}, ""}}},
    {"equals sign and nothing else", "IDS_ERROR =", true, 2, {{{1, 159, 0}, ""}}},
    {"continuation joins without separator, escapes after joining",
     "IDS_ERROR = \"one \"\n\"two\\\"\n\"n\"\n", true, 4, {{{1, 159, 0}, "one two\n"}}},
    {"escaped line end in a continuation", "IDS_ERROR = \"a\"\n  \"b\\n\"\n", true, 3, {{{1, 159, 0}, "ab\n"}}},
    {"a lone quote appends nothing", "IDS_ERROR = \"a\"\n\"\n\"b\"", true, 4, {{{1, 159, 0}, "ab"}}},
    {"continuation before any entry", "\"x\"\nIDS_ERROR = \"a\"", false, 1, {}},
    {"continuation after a comment before any entry", "# c\n\"x\"\n", false, 2, {}},
    {"text without closing quote", "IDS_ERROR = \"abc\n", false, 1, {}},
    {"continuation without closing quote", "IDS_ERROR = \"a\"\n\"b\n", false, 2, {}},
    {"quotes inside need no escape", "IDS_ERROR = \"say \"hi\"\"", true, 2, {{{1, 159, 0}, "say \"hi\""}}},
    {"number sign inside a text", "IDS_ERROR = \"#1\" \n", true, 2, {{{1, 159, 0}, "#1"}}},
    {"comment after blanks", "   # IDS_NOPE\nIDS_ERROR = \"x\"", true, 3, {{{1, 159, 0}, "x"}}},
    {"all escapes, others kept",
     "IDS_ERROR = \"\\n\\r\\t\\\\\\,\\[\\]\\q\\\"", true, 2, {{{1, 159, 0}, "\n\r\t\\,[]\\q\\"}}},
    {"a later entry replaces an earlier one", "IDS_ERROR = \"a\"\nIDS_ERROR = \"b\"\n", true, 3,
     {{{1, 159, 0}, "b"}}},
    {"shared names give one key", "IDS_G_MISC = \"a\"\nIDS_I_LLMNR_AUTORESPONSE = \"b\"", true, 3,
     {{{1, 595, 0}, "b"}}},
    {"byte-order marks at line starts", "\xEF\xBB\xBFIDS_YES = \"ja\"\n\xEF\xBB\xBFIDS_NO = \"nein\"", true, 3,
     {{{1, 248, 0}, "ja"}, {{1, 249, 0}, "nein"}}},
    {"empty input", "", true, 1, {}},
    {"text after the text on a continuation line", "IDS_ERROR = \"a\"\n\"b\" x\n", false, 2, {}},
};

// Each case as the loader reads it from a file, over a table that a previous
// file filled.
TEST(lng_parse, grammar)
{
    temp_dir dir;
    const std::string path = dir.file("tarnell.lng");
    for (const auto& c : cases) {
        // The loader refuses an empty file although the parser accepts empty input, so that case
        // can only run in the next test.
        if (c.file.empty())
            continue;
        // The earlier entry tells the outcomes apart: a success must drop it, unless the file sets
        // it again, and a failure must keep it.
        ASSERT_TRUE(lng_parse("IDS_YES = \"kept\""));
        // A copy, because the load below changes the table itself.
        const lng_map before = lng_table();
        temp_dir::write(path, c.file);
        EXPECT_EQ(lng_load(path), c.ok) << c.what;
        EXPECT_EQ(lng_parse_line_number, c.line) << c.what;
        lng_map want = before;
        if (c.ok) {
            want.clear();
            for (const auto& e : c.entries)
                want[e.key] = e.text;
        }
        EXPECT_EQ(lng_table(), want) << c.what;
    }
    // There is no fixture here, so the shared table is emptied by hand for the tests that follow.
    lng_parse("");
}

TEST(lng_parse, grammar_into_a_table_of_the_callers)
{
    for (const auto& c : cases) {
        // No case produces the key {1, 2, 3}, so finding it afterwards can only mean that the old
        // table was kept.
        lng_map before{{{1, 2, 3}, "kept"}};
        lng_map table = before;
        uint32_t line = 99;
        EXPECT_EQ(lng_parse_into(c.file, table, line), c.ok) << c.what;
        EXPECT_EQ(line, c.line) << c.what;
        if (!c.ok) {
            EXPECT_EQ(table, before) << c.what;
            continue;
        }
        lng_map want;
        for (const auto& e : c.entries)
            want[e.key] = e.text;
        EXPECT_EQ(table, want) << c.what;
    }
}

TEST(lng_parse, byte_order_mark_and_crlf_read_the_same)
{
    std::string plain = "# German\nIDS_LANGUAGE = \"de\"\n\nIDD_ABOUT.IDOK = \"Schliessen\"\n"
                        "IDS_ERROR = \"Feh\"\n  \"ler\\n\"\nIDM_MAIN.ID_ABOUT.1 = \"x\"\n";
    std::string crlf = "\xEF\xBB\xBF";
    // Turns each LF into CR LF; together with the mark in front, the text must still give the same
    // entries and the same line count.
    for (char ch : plain)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    lng_map a, b;
    uint32_t la, lb;
    ASSERT_TRUE(lng_parse_into(plain, a, la));
    ASSERT_TRUE(lng_parse_into(crlf, b, lb));
    EXPECT_EQ(a, b);
    EXPECT_EQ(la, lb);
    // Seven lines give four entries: the comment, the blank line and the continuation of IDS_ERROR
    // add none of their own.
    EXPECT_EQ(a.size(), 4u);
    EXPECT_EQ(a[(lng_key{1, 159, 0})], "Fehler\n");
}

TEST(lng_parse, an_overlong_line_ends_the_input)
{
    std::string at_limit = "# " + std::string(1021, 'x');   // 1023 bytes
    std::string too_long = "# " + std::string(1022, 'x');   // 1024 bytes
    lng_map t;
    uint32_t line;
    ASSERT_TRUE(lng_parse_into("IDS_YES = \"ja\"\n" + at_limit + "\nIDS_NO = \"nein\"\n", t, line));
    EXPECT_EQ(t.size(), 2u);
    // The overlong line stops the reading without an error. The call succeeds even though "bad
    // line" would be refused, because neither it nor IDS_NO is reached.
    ASSERT_TRUE(lng_parse_into("IDS_YES = \"ja\"\n" + too_long + "\nIDS_NO = \"nein\"\nbad line\n", t, line));
    EXPECT_EQ(t, (lng_map{{{1, 248, 0}, "ja"}}));
    // The CR of a CR LF line counts towards the limit.
    ASSERT_TRUE(lng_parse_into("IDS_YES = \"ja\"\r\n" + at_limit + "\r\nIDS_NO = \"nein\"\n", t, line));
    // With its CR the 1023-byte line becomes 1024 bytes, so the input ends there and only IDS_YES
    // is left.
    EXPECT_EQ(t.size(), 1u);
}

// An entry stays open for continuation lines, so its escapes are resolved only once its text is
// complete, when the next entry or the end of the input comes.
TEST(lng_parse, a_pending_entry_is_finished_by_the_next_entry)
{
    lng_map t;
    uint32_t line;
    // In the file the first text is written "a\" with one backslash. The quote after it still
    // closes the text, as the last quote on the line.
    ASSERT_TRUE(lng_parse_into("IDS_YES = \"a\\\"\nIDS_NO = \"b\"\n", t, line));
    // Escapes apply to each entry's own text: the first ends in a backslash.
    EXPECT_EQ(t[(lng_key{1, 248, 0})], "a\\");
    EXPECT_EQ(t[(lng_key{1, 249, 0})], "b");
}

} // namespace
