#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"

#include <QFontMetrics>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include "client2/ui/win32/controls/edit_text_measure.h"

namespace {

QTextCharFormat format_at(CxRichEditCtrl& c, int pos)
{
    QTextCursor cur(c.document());
    cur.setPosition(pos + 1); // the format of the character before the cursor
    return cur.charFormat();
}

TEST(cx_rich_edit_ctrl, markup_fills_text_formats_and_link_positions)
{
    CxRichEditCtrl c;
    markup_link_map links;
    c.SetMarkup("Go to [l help]the page[/] or [b]retry[/b].\n[B][c:0000ff]red[/c]", &links);
    EXPECT_EQ(c.toPlainText(), "Go to the page or retry.\nred");
    ASSERT_EQ(links, (markup_link_map{{6, "help"}}));
    // The map's position is where the link's text starts in the control.
    EXPECT_EQ(c.GetTextRange(6, 14), "the page");
    EXPECT_TRUE(format_at(c, 6).isAnchor());
    EXPECT_FALSE(format_at(c, 5).isAnchor());
    EXPECT_EQ(format_at(c, 18).fontWeight(), QFont::Bold);
    EXPECT_NE(format_at(c, 14).fontWeight(), QFont::Bold);
    EXPECT_EQ(format_at(c, 25).foreground().color(), QColor(255, 0, 0));
    EXPECT_GT(c.document()->lastBlock().blockFormat().topMargin(), 0);
    EXPECT_EQ(c.document()->firstBlock().blockFormat().topMargin(), 0);
}

TEST(cx_rich_edit_ctrl, best_size_of_one_word_is_one_line_just_wider_than_the_word)
{
    CxRichEditCtrl c;
    c.SetMarkup("Tarnell", nullptr);
    QFontMetrics fm(c.font());
    QSize s = c.GetBestSize();
    int word = fm.horizontalAdvance("Tarnell");
    EXPECT_GE(s.width() - 16, word);
    EXPECT_LE(s.width() - 16, word + 6); // bisection stops within 50 twips
    EXPECT_EQ(s.height() - 8, fm.lineSpacing());

    // A long text stops at about half the work area and wraps.
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "word ";
    CxRichEditCtrl l;
    l.SetMarkup(text, nullptr);
    QSize ls = l.GetBestSize();
    EXPECT_GT(ls.height() - 8, fm.lineSpacing());
    EXPECT_LT(ls.width() - 16, fm.horizontalAdvance(QString::fromStdString(text)));
}

TEST(cx_rich_edit_ctrl, get_text_counts_positions_as_the_link_map_does)
{
    CxRichEditCtrl c;
    markup_link_map links;
    c.SetMarkup("[t 15][B]Line one\t[b]two[/]\n[l x]3", &links);
    EXPECT_EQ(c.GetText(), QStringLiteral("Line one\ttwo\r3"));
    EXPECT_EQ(links, (markup_link_map{{13, "x"}}));
    EXPECT_EQ(c.GetText().at(13), QLatin1Char('3'));
    EXPECT_TRUE(format_at(c, 13).isAnchor());
    EXPECT_EQ(c.document()->firstBlock().blockFormat().tabPositions().size(), 1);

    // Outside the basic plane a character takes two positions, as it does
    // in the map.
    CxRichEditCtrl u;
    links.clear();
    u.SetMarkup("\xF0\x9F\x98\x80\n[l y]z", &links);
    EXPECT_EQ(u.GetText().size(), 4);
    EXPECT_EQ(links, (markup_link_map{{3, "y"}}));
    EXPECT_EQ(u.GetText().at(3), QLatin1Char('z'));

    // Bytes that are no UTF-8 are replaced once, each by one U+FFFD, before
    // either side counts.
    CxRichEditCtrl v;
    links.clear();
    v.SetMarkup("\x80\x80\xC3 \xED\xA0\x80[l y]z", &links);
    EXPECT_EQ(v.GetText(), QString::fromUtf8("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"));
    EXPECT_EQ(links, (markup_link_map{{7, "y"}}));
}

TEST(cx_rich_edit_ctrl, a_tab_number_beyond_a_tab_position_leaves_no_tab_stops)
{
    CxRichEditCtrl c;
    c.SetMarkup("[t 200000000 10]a\tb", nullptr);
    EXPECT_TRUE(c.document()->firstBlock().blockFormat().tabPositions().isEmpty());
    EXPECT_EQ(c.GetText(), QStringLiteral("a\tb"));
}

// The bound counts a pasted text as the control's plain text will give it
// once in, the size the text's user sends: every way a line ends, the
// marks the plain text changes, letters of two, three and four bytes, a
// surrogate without its pair.
TEST(cx_rich_edit_ctrl, the_bound_counts_the_bytes_the_plain_text_will_have)
{
    const char16_t* texts[] = {
        u"a\r\nb",  u"a\rb",      u"a\nb",   u"\r\n\r\n", u"end\r", u"a\u2028b",         u"a\u2029b",
        u"a\u00A0b", u"\u00E9t\u00E9", u"\u20AC1", u"\U0001F600", u"\xD800x", u"x\xDC00",
        u"a\uFDD0b",  u"\t tab",
    };
    for (const char16_t* t : texts) {
        const QString text = QString::fromUtf16(t);
        SCOPED_TRACE(text.toUtf8().toHex().toStdString());
        CxRichEditCtrl c;
        ASSERT_TRUE(c.PasteText(text));
        const size_t sent = size_t(c.toPlainText().toUtf8().size());
        EXPECT_EQ(edit_plain_utf8_size(text), sent);
        EXPECT_EQ(edit_plain_utf8_size(c.document()->toRawText()), sent);

        // The bound is that size: the text goes in once, not twice.
        CxRichEditCtrl bounded;
        bounded.SetInputBound(sent);
        QSignalSpy refused(&bounded, &CxRichEditCtrl::input_refused);
        EXPECT_TRUE(bounded.PasteText(text));
        EXPECT_FALSE(bounded.PasteText(text));
        ASSERT_EQ(refused.size(), 1);
        EXPECT_EQ(refused[0][0].value<size_t>(), 2 * sent);
        EXPECT_EQ(bounded.toPlainText(), c.toPlainText());
    }
}

// Word wrapping looks for the end of a run of letters again on every line
// it breaks the run into: a run longer than a line can hold, pasted or
// joined to the letters beside the caret, wraps anywhere until it is gone,
// and the words of an ordinary text wrap whole again.
TEST(cx_rich_edit_ctrl, a_run_longer_than_any_line_wraps_anywhere_until_it_is_gone)
{
    CxRichEditCtrl c;
    c.resize(300, 100);
    ASSERT_TRUE(c.PasteText(QStringLiteral("words and ") + QString(1500, u'x')));
    EXPECT_EQ(c.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    c.moveCursor(QTextCursor::End);
    c.moveCursor(QTextCursor::Left);
    ASSERT_TRUE(c.PasteText(QString(1500, u'y')));
    EXPECT_EQ(c.wordWrapMode(), QTextOption::WrapAnywhere);
    c.selectAll();
    ASSERT_TRUE(c.PasteText(QStringLiteral("ordinary words")));
    EXPECT_EQ(c.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

} // namespace
