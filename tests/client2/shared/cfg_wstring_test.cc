/*
 * Checks the UTF-16 texts of the settings, which are stored as escaped UTF-8 through list entries
 * whose functions convert on the way in and out. Both directions are strict: malformed input is
 * refused and the target keeps its earlier value. The first test goes through a whole table, the
 * other two call the conversions directly.
 */
#include "client2/shared/cfg_wstring.h"

#include "client2/shared/cfg_text.h"

#include <gtest/gtest.h>

TEST(cfg_wstring, wide_texts_travel_as_escaped_utf8)
{
    std::u16string pipe = u"\\\\.\\pipe\\Tarnell2.Rpc";
    std::u16string name = u"Gr\u00fc\u00dfe, \U0001F600";
    cfg_table t;
    // Bound without a writing function, so the expected output has no line for this key.
    t["Win32.IpcPipe"] = cfg_bind_list([&](const std::string& v) { cfg_wstring_parse(pipe, v); }, nullptr);
    t["Gui.Name"] = cfg_bind_list([&](const std::string& v) { cfg_wstring_parse(name, v); },
                                  [&](uint32_t i, std::string& out) { return cfg_format_wstring(name, i, out); });
    std::string out;
    cfg_format_text(out, t);
    // The literal is split before the "e" because that letter would count as another hex digit of
    // the escape.
    EXPECT_EQ(out, "Gui.Name             Gr\xC3\xBC\xC3\x9F" "e\\, \xF0\x9F\x98\x80\n");

    std::u16string want = name;
    // Cleared so that the comparison depends on what is read back.
    name.clear();
    cfg_parse_text(out + "Win32.IpcPipe /run/tarnell-2/rpc\n", t);
    EXPECT_EQ(name, want);
    EXPECT_EQ(pipe, u"/run/tarnell-2/rpc");
}

TEST(cfg_wstring, invalid_text_converts_to_nothing)
{
    // The overlong row spells "/" in two bytes, and the last row is U+110000, one past the end of
    // Unicode.
    struct row {
        const char* what;
        std::string value;
    } rows[] = {
        {"stray continuation", "a\x80"},
        {"overlong", "\xC0\xAF"},
        {"cut short", "\xE2\x82"},
        {"surrogate", "\xED\xA0\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
    };
    for (const auto& r : rows) {
        std::u16string w = u"kept";
        cfg_wstring_parse(w, r.value);
        EXPECT_EQ(w, u"kept") << r.what;
    }
    std::string out = "x";
    EXPECT_FALSE(cfg_format_wstring(std::u16string(1, u'\xD800'), 0, out));
    // A single text has only item 0; refusing item 1 is what ends the writer's loop over the list.
    EXPECT_FALSE(cfg_format_wstring(u"a", 1, out));
    EXPECT_EQ(out, "x");
}

TEST(cfg_wstring, the_conversion_is_strict_both_ways_and_leaves_the_output_on_failure)
{
    // Characters of one, two, three and four bytes; the last becomes two UTF-16 units.
    const std::string utf8 = "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80";
    const std::u16string utf16 = u"a\u00fc\u20ac\U0001F600";
    std::u16string w;
    std::string s;
    ASSERT_TRUE(utf8_to_utf16(utf8, w));
    EXPECT_EQ(w, utf16);
    ASSERT_TRUE(utf16_to_utf8(utf16, s));
    EXPECT_EQ(s, utf8);

    w = u"kept";
    EXPECT_FALSE(utf8_to_utf16("\xC0\xAF", w));
    EXPECT_EQ(w, u"kept");
    s = "kept";
    // A low surrogate alone, a high one at the end, and a high one followed by an ordinary letter.
    for (const std::u16string& bad : {std::u16string(1, u'\xDC00'), std::u16string(u"x\xD83D"),
                                      std::u16string(u"\xD83Dx")}) {
        EXPECT_FALSE(utf16_to_utf8(bad, s));
        EXPECT_EQ(s, "kept");
    }
}
