#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <vector>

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
    // A letter typed keeps the run; a space typed in its middle cuts it.
    auto type = [&c](int key, const QString& text) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&c, &e);
    };
    type(Qt::Key_Z, QStringLiteral("z"));
    EXPECT_EQ(c.wordWrapMode(), QTextOption::WrapAnywhere);
    QTextCursor middle = c.textCursor();
    middle.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 1500);
    c.setTextCursor(middle);
    type(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(c.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    c.selectAll();
    ASSERT_TRUE(c.PasteText(QStringLiteral("ordinary words")));
    EXPECT_EQ(c.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

// A key as the user presses it: a letter's text, or none for a key that
// is no letter.
struct typed_key {
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

std::vector<typed_key> letters_of(const QString& text)
{
    std::vector<typed_key> keys;
    for (QChar c : text) {
        const bool capital = c.isUpper();
        if (capital)
            keys.push_back({Qt::Key_Shift, Qt::ShiftModifier, {}});
        keys.push_back({c == u' ' ? int(Qt::Key_Space) : int(Qt::Key_A + (c.toLower().unicode() - u'a')),
                        capital ? Qt::ShiftModifier : Qt::NoModifier, QString(c)});
    }
    return keys;
}

// What the control shows after the keys, and after each undo until none
// is left.
struct typing_result {
    QString text;
    int caret = 0;
    std::vector<QString> undone;
    int changes = 0;
    QString read_by_next_event; // queued only: the text an event after the keys reads

    friend bool operator==(const typing_result& a, const typing_result& b)
    {
        return a.text == b.text && a.caret == b.caret && a.undone == b.undone;
    }
};

// A paragraph of `long_run` letters and " tail", its last `selected`
// characters selected, and the keys pressed: queued (all waiting before
// the control takes the first, as while it lays out) or one at a time
// (each taken and its events done before the next).
typing_result type_keys(int long_run, int selected, const std::vector<typed_key>& keys, bool queued)
{
    CxRichEditCtrl c;
    c.resize(300, 100);
    c.show();
    EXPECT_TRUE(c.PasteText(QString(long_run, u'x') + QStringLiteral(" tail")));
    c.document()->clearUndoRedoStacks();
    QTextCursor cur = c.textCursor();
    cur.movePosition(QTextCursor::End);
    cur.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, selected);
    c.setTextCursor(cur);
    QApplication::processEvents();
    typing_result r;
    const QMetaObject::Connection counting =
        QObject::connect(c.document(), &QTextDocument::contentsChange, [&r] { ++r.changes; });
    for (const typed_key& k : keys) {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            if (queued) {
                QCoreApplication::postEvent(&c, new QKeyEvent(type, k.key, k.modifiers, k.text));
                continue;
            }
            QKeyEvent e(type, k.key, k.modifiers, k.text);
            QApplication::sendEvent(&c, &e);
            QApplication::processEvents();
        }
    }
    if (queued) {
        QObject reader;
        QMetaObject::invokeMethod(&reader, [&] { r.read_by_next_event = c.toPlainText(); }, Qt::QueuedConnection);
        while (r.read_by_next_event.isEmpty())
            QApplication::processEvents();
    }
    r.text = c.toPlainText();
    r.caret = c.textCursor().position();
    QObject::disconnect(counting);
    while (c.document()->isUndoAvailable()) {
        c.undo();
        r.undone.push_back(c.toPlainText());
    }
    return r;
}

// Keys queued for a long paragraph: its letters go in together, before any
// other event of the program reads the text, and the text, the caret and
// the undo steps come out as with the keys taken one at a time; a key that
// is no letter puts the letters before it in first. In a short paragraph
// a letter goes in at once, as it always did.
TEST(cx_rich_edit_ctrl, letters_queued_for_a_long_paragraph_go_in_together_as_one_by_one)
{
    const typed_key backspace{Qt::Key_Backspace, Qt::NoModifier, {}};
    const typed_key left{Qt::Key_Left, Qt::NoModifier, {}};
    auto join = [](std::vector<typed_key> a, const std::vector<typed_key>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct way {
        const char* name;
        int selected;
        std::vector<typed_key> keys;
        int changes; // queued
    };
    const std::vector<way> ways = {
        {"letters, capitals and a space", 0, letters_of(QStringLiteral("Ab cD")), 1},
        {"over a selection", 3, letters_of(QStringLiteral("xyz")), 1},
        {"a backspace between", 0, join(join(letters_of(QStringLiteral("ab")), {backspace}), letters_of("cd")), 3},
        {"the caret moved between", 0, join(join(letters_of(QStringLiteral("ab")), {left}), letters_of("cd")), 2},
    };
    for (const way& w : ways) {
        const typing_result one_by_one = type_keys(20000, w.selected, w.keys, false);
        const typing_result queued = type_keys(20000, w.selected, w.keys, true);
        EXPECT_TRUE(queued == one_by_one) << w.name << ": " << queued.text.right(12).toStdString() << " against "
                                          << one_by_one.text.right(12).toStdString();
        EXPECT_EQ(queued.read_by_next_event, one_by_one.text) << w.name;
        EXPECT_EQ(queued.changes, w.changes) << w.name;
        EXPECT_FALSE(one_by_one.undone.empty()) << w.name;
    }

    CxRichEditCtrl c;
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&c, &a);
    EXPECT_EQ(c.toPlainText(), "a");
}

} // namespace
