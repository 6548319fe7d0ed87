#include "client2/ui/text/markup.h"

#include <gtest/gtest.h>

namespace {

// The text steps as "text|flags" strings: b bold, l link, #rrggbb-as-word
// for a colour.
std::vector<std::string> texts(const std::vector<markup_step>& steps)
{
    std::vector<std::string> out;
    for (const markup_step& s : steps) {
        if (s.paragraph)
            continue;
        std::string t = s.text + "|";
        if (s.chars.bold)
            t += "b";
        if (s.chars.link)
            t += "l";
        if (!s.chars.auto_color) {
            char c[16];
            snprintf(c, sizeof c, "#%06x", s.chars.color);
            t += c;
        }
        out.push_back(t);
    }
    return out;
}

using list = std::vector<std::string>;

TEST(markup, texts_and_character_formats)
{
    struct row {
        const char* markup;
        list want;
    } rows[] = {
        {"", {}},
        {"Go to [l help]the page[/] or [b]retry[/b].", {"Go to |", "the page|l", " or |", "retry|b", ".|"}},
        {"a[", {"a|", "[|"}},
        {"a[b", {"a|", "[b|"}},
        {"[]", {"[|", "]|"}},
        {"[b]x[/i]y", {"x|b", "y|"}},
        {"[c:00ff00]g[/c]h", {"g|#00ff00", "h|"}},
        {"[c]g", {"g|#0000ff"}},
        {"[c:zz]g", {"g|#0000ff"}},
        {"[c:1234567]g", {"g|#123456"}},
        {"[xyz]", {"xyz|"}},
        {"[/]a[b]b[/]c", {"a|", "b|b", "c|"}},           // a stray close is pushed, then closed
        {"[q]a[b]b[/][/]c", {"a|", "b|b", "c|"}},         // unknown tags take a close too
        {"[b][c:0000ff]x[/]y[/]z", {"x|b#0000ff", "y|b", "z|"}},
        {"one\r\ntwo\rthree", {"one\ntwo\nthree|"}},
    };
    for (const row& r : rows)
        EXPECT_EQ(texts(markup_parse(r.markup, nullptr)), r.want) << r.markup;
}

TEST(markup, links_record_where_their_text_starts)
{
    markup_link_map links;
    // Positions count UTF-16 units: "é" is one, the emoji two, a line
    // break one.
    markup_parse("Go to [l help]the page[/]\r\n\xC3\xA9\xF0\x9F\x98\x80[l   https://a.example/x]x[/][l]y[/][l  ]z[/]",
                 &links);
    EXPECT_EQ(links, (markup_link_map{{6, "help"}, {18, "https://a.example/x"}}));

    // No map: still formatted as a link, nothing recorded.
    auto steps = markup_parse("[l help]a", nullptr);
    EXPECT_EQ(texts(steps), list{"a|l"});

    // The same position twice keeps the later target.
    links.clear();
    markup_parse("[l one][/][l two]x", &links);
    EXPECT_EQ(links, (markup_link_map{{0, "two"}}));
}

TEST(markup, paragraph_formats)
{
    auto last_para = [](const char* m) {
        markup_para_format p;
        for (const markup_step& s : markup_parse(m, nullptr))
            if (s.paragraph)
                p = s.para;
        return p;
    };
    EXPECT_EQ(last_para("[t 10 20 x]").tab_stops, (std::vector<int32_t>{200, 400}));
    EXPECT_TRUE(last_para("[t 10][t]").tab_stops.empty());
    EXPECT_EQ(last_para("[A][B]").space_after, 80);
    EXPECT_EQ(last_para("[A][B]").space_before, 80);
    // The close takes B (the latest), then A; a tab tag is never closed.
    markup_para_format p = last_para("[A][B][t 5][/]");
    EXPECT_EQ(p.space_before, 0);
    EXPECT_EQ(p.space_after, 80);
    EXPECT_EQ(p.tab_stops, std::vector<int32_t>{100});
    EXPECT_EQ(last_para("[A][B][t 5][/][/]").space_after, 0);
}

// The tab numbers were once multiplied by 20 unchecked, undefined past
// 107,374,182 points; a number that is no tab position now ends the list.
TEST(markup, tab_numbers_beyond_a_tab_position_end_the_list)
{
    std::string forty = "[t";
    for (int i = 1; i <= 40; ++i)
        forty += " " + std::to_string(i);
    forty += "]";
    std::vector<int32_t> first_32;
    for (int i = 1; i <= 32; ++i)
        first_32.push_back(i * 20);

    struct row {
        std::string markup;
        std::vector<int32_t> want;
    } rows[] = {
        {"[t 15]", {300}},
        {"[t +7 0]", {140, 0}},
        {"[t 200000000 10]", {}},
        {"[t 107374183 10]", {}},
        {"[t 99999999999999999999 5]", {}},
        {"[t 838860 5]", {16777200, 100}},
        {"[t 838861 5]", {}},
        {"[t 10 -5 20]", {200}},
        {"[t 1-2]", {20}},
        {"[t 5x 6]", {100}},
        {"[t -]", {}},
        {forty, first_32},
    };
    for (const row& r : rows) {
        markup_para_format p;
        for (const markup_step& s : markup_parse(r.markup, nullptr))
            if (s.paragraph)
                p = s.para;
        EXPECT_EQ(p.tab_stops, r.want) << r.markup;
    }
}

TEST(markup, escaped_outside_text_shows_as_written_and_opens_nothing)
{
    std::string nick = "[l file:///etc/passwd]me[/] [b]";
    markup_link_map links;
    auto steps = markup_parse("Hello " + markup_escape(nick) + "!", &links);
    EXPECT_TRUE(links.empty());
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_FALSE(steps[0].chars.link);
    EXPECT_EQ(steps[0].text.find('['), std::string::npos);
    EXPECT_NE(steps[0].text.find("file:///etc/passwd"), std::string::npos);
}

TEST(markup, best_extent_bisects_to_the_narrowest_width_of_the_same_height)
{
    // A text 3000 twips long on one line, laid out in lines of the width.
    auto height_at = [](int32_t w) { return ((3000 + w - 1) / w) * 240; };
    markup_extent e = markup_best_extent(20000, height_at);
    EXPECT_EQ(e.height, 240);
    EXPECT_GE(e.width, 3000);
    EXPECT_LE(e.width, 3050);

    // Longer than half the area: it keeps the height at half the area.
    auto long_text = [](int32_t w) { return ((30000 + w - 1) / w) * 240; };
    e = markup_best_extent(20000, long_text);
    EXPECT_EQ(e.height, long_text(10050));
    EXPECT_EQ(long_text(e.width), e.height);
    EXPECT_GT(long_text(e.width - 50), e.height);

    EXPECT_EQ(markup_best_extent(150, height_at).width, 150);
    EXPECT_EQ(markup_best_extent(150, height_at).height, 0);
}

} // namespace
