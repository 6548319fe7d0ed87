// The password edit takes the keys a user expects while Qt holds masks
// only and keeps no undo history: each case starts from a password, presses
// keys as a user does, and reads the password the dialog would take.

#include "client2/ui/win32/controls/password_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using keys = std::function<void(password_edit&)>;

void press(password_edit& e, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(&e, key, mods);
}

std::string utf8_of(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

struct edit_case {
    const char* what;
    std::u16string start;
    keys steps;
    std::u16string want;
    int cursor; // where the cursor stands after, in code units
};

TEST(password_edit, keys_edit_the_password_and_qt_holds_masks_only)
{
    const edit_case cases[] = {
        {"typing", u"", [](password_edit& e) { QTest::keyClicks(&e, "abc"); }, u"abc", 3},
        {"Backspace at the end", u"abcd", [](password_edit& e) { press(e, Qt::Key_Backspace); }, u"abc", 3},
        {"Delete at Home", u"abcd",
         [](password_edit& e) {
             press(e, Qt::Key_Home);
             press(e, Qt::Key_Delete);
         },
         u"bcd", 0},
        {"arrows, then typing", u"abcd",
         [](password_edit& e) {
             press(e, Qt::Key_Home);
             press(e, Qt::Key_Right);
             press(e, Qt::Key_Right);
             QTest::keyClicks(&e, "X");
         },
         u"abXcd", 3},
        {"Left and Backspace", u"abcd",
         [](password_edit& e) {
             press(e, Qt::Key_Left);
             press(e, Qt::Key_Backspace);
         },
         u"abd", 2},
        {"select all, then typing over it", u"old-password",
         [](password_edit& e) {
             press(e, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(&e, "new");
         },
         u"new", 3},
        {"Shift+Home selects, Delete removes", u"abcd",
         [](password_edit& e) {
             press(e, Qt::Key_Left);
             press(e, Qt::Key_Home, Qt::ShiftModifier);
             press(e, Qt::Key_Delete);
         },
         u"d", 0},
        {"Shift+Left selects, typing replaces", u"abcd",
         [](password_edit& e) {
             press(e, Qt::Key_Left, Qt::ShiftModifier);
             press(e, Qt::Key_Left, Qt::ShiftModifier);
             QTest::keyClicks(&e, "Z");
         },
         u"abZ", 3},
        {"paste, up to a line break", u"ab",
         [](password_edit& e) {
             QGuiApplication::clipboard()->setText("clip\nnext line");
             press(e, Qt::Key_V, Qt::ControlModifier);
         },
         u"abclip", 6},
        {"a character of two code units is one for the arrows", u"a\U0001F600b",
         [](password_edit& e) {
             press(e, Qt::Key_Left);
             press(e, Qt::Key_Left);
             press(e, Qt::Key_Backspace);
         },
         u"\U0001F600b", 0},
        {"and one for Backspace", u"a\U0001F600b",
         [](password_edit& e) {
             press(e, Qt::Key_Left);
             press(e, Qt::Key_Backspace);
         },
         u"ab", 1},
        {"the length limit", u"",
         [](password_edit& e) {
             QTest::keyClicks(&e, "abcdefghij");
         },
         u"abcdefgh", 8},
        {"Undo keeps what was typed", u"",
         [](password_edit& e) {
             QTest::keyClicks(&e, "abc");
             press(e, Qt::Key_Z, Qt::ControlModifier);
         },
         u"abc", 3},
        {"a text set from outside", u"x", [](password_edit& e) { e.setText("Pw"); }, u"Pw", 2},
        {"a text inserted from outside", u"p", [](password_edit& e) { e.insert(QString::fromUtf8("\xc3\xa9")); },
         u"p\u00e9", 2},
    };
    for (const edit_case& c : cases) {
        password_edit e(nullptr);
        e.set_password(c.start, 8);
        c.steps(e);
        std::u16string got = u"stale";
        e.take_password(got);
        EXPECT_EQ(utf8_of(got), utf8_of(c.want)) << c.what;
        EXPECT_EQ(e.cursorPosition(), c.cursor) << c.what;
        EXPECT_EQ(e.text(), QString(qsizetype(c.want.size()), QChar(password_edit::mask))) << c.what;
        EXPECT_FALSE(e.isUndoAvailable()) << c.what;
    }
}

// Shown, Qt holds the password itself, and the keys still go through the
// edit's own block: no undo history; masked again, Qt holds masks.
TEST(password_edit, shown_it_holds_the_password_and_masks_it_again)
{
    password_edit e(nullptr);
    e.set_password(u"secret", 16);
    e.set_shown(true);
    EXPECT_EQ(e.echoMode(), QLineEdit::Normal);
    EXPECT_EQ(e.text(), "secret");
    press(e, Qt::Key_Backspace);
    QTest::keyClicks(&e, "T!");
    EXPECT_EQ(e.text(), "secreT!");
    EXPECT_FALSE(e.isUndoAvailable());
    e.set_shown(false);
    EXPECT_EQ(e.echoMode(), QLineEdit::Password);
    EXPECT_EQ(e.text(), QString(7, QChar(password_edit::mask)));
    std::u16string got;
    e.take_password(got);
    EXPECT_EQ(got, u"secreT!");
    e.wipe();
    e.take_password(got);
    EXPECT_EQ(got, u"");
    EXPECT_EQ(e.text(), "");
}

} // namespace
