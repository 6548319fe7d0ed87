// The password edit takes the keys a user expects while Qt holds masks
// only and keeps no undo history: each case starts from a password, presses
// keys as a user does, and reads the password the dialog would take.

#include "client2/ui/win32/controls/password_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/controls/ui_dialog.h"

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
        {"paste, up to a NUL", u"ab",
         [](password_edit& e) {
             QGuiApplication::clipboard()->setText(QString::fromUtf16(u"clip\0next", 9));
             press(e, Qt::Key_V, Qt::ControlModifier);
         },
         u"abclip", 6},
        {"Control with keypad digits types them", u"ab",
         [](password_edit& e) {
             press(e, Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier);
             press(e, Qt::Key_7, Qt::ControlModifier | Qt::KeypadModifier);
         },
         u"ab17", 4},
        {"Cut of the masked password removes the selection", u"abcd",
         [](password_edit& e) {
             press(e, Qt::Key_Left, Qt::ShiftModifier);
             press(e, Qt::Key_X, Qt::ControlModifier);
         },
         u"abc", 3},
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
        {"a paste that fills the edit to its limit", u"abcdef",
         [](password_edit& e) {
             QGuiApplication::clipboard()->setText("gh");
             press(e, Qt::Key_V, Qt::ControlModifier);
         },
         u"abcdefgh", 8},
        // It used to go in cut, a password that the user does not hold.
        {"a paste that does not fit is refused whole", u"abcdef",
         [](password_edit& e) {
             QGuiApplication::clipboard()->setText("ghi");
             press(e, Qt::Key_V, Qt::ControlModifier);
         },
         u"abcdef", 6},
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

// The balloon that shows, if one does.
const CxBalloon* shown_balloon()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<CxBalloon*>(w); b && b->isVisible())
            return b;
    return nullptr;
}

// Past its limit, in UTF-16 code units or in bytes of UTF-8, the edit
// takes nothing of a key, a paste or a selection's replacement, never a
// part, and a balloon at the edit says the limit in words; what fits to
// the last byte goes in. A preset over the limit is shown whole, and
// deleting shortens it.
TEST(password_edit, past_its_limit_nothing_is_cut_and_a_balloon_says_the_limit)
{
    auto type = [](const char* text) {
        return [text](password_edit& e) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(text));
            QApplication::sendEvent(&e, &key);
        };
    };
    auto paste = [](const char* text) {
        return [text](password_edit& e) {
            QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
            press(e, Qt::Key_V, Qt::ControlModifier);
        };
    };
    const char* bytes_6 = "at most 6 bytes (6 letters of the English alphabet, 3 accented letters or 2 Chinese "
                          "characters)";
    struct limit_case {
        const char* what;
        std::u16string start;
        int units;
        size_t bytes;
        keys steps;
        std::u16string want;
        const char* words; // what the balloon says; nullptr: none shows
    };
    const limit_case cases[] = {
        {"a key past 8 units", u"abcdefgh", 8, 0, type("i"), u"abcdefgh", "at most 8 characters"},
        {"an emoji of two units past 8", u"abcdefg", 8, 0, type("😀"), u"abcdefg", "at most 8 characters"},
        {"an accented letter to the last byte", u"abcd", 6, 6, type("é"), u"abcdé", nullptr},
        {"a Chinese character one byte over", u"abcd", 6, 6, type("王"), u"abcd", bytes_6},
        {"a paste one byte over", u"a", 6, 6, paste("王王"), u"a", bytes_6},
        {"a paste in the selection's place", u"王王", 6, 6,
         [&](password_edit& e) {
             press(e, Qt::Key_A, Qt::ControlModifier);
             paste("abcdef")(e);
         },
         u"abcdef", nullptr},
        // The selection goes as any input takes it away; the balloon stays
        // through that change of the text.
        {"an input method's commit over a selection", u"abcdefgh", 8, 0,
         [](password_edit& e) {
             press(e, Qt::Key_Left, Qt::ShiftModifier);
             QInputMethodEvent im(QString(), {});
             im.setCommitString(QStringLiteral("XYZ"));
             QApplication::sendEvent(&e, &im);
         },
         u"abcdefg", "at most 8 characters"},
        {"a preset over the limit, shortened", u"abcdefghij", 8, 0,
         [](password_edit& e) { press(e, Qt::Key_Backspace); }, u"abcdefghi", nullptr},
        {"a preset over the limit, typed into", u"abcdefghij", 8, 0, type("k"), u"abcdefghij",
         "at most 8 characters"},
    };
    for (const limit_case& c : cases) {
        QWidget window;
        window.resize(300, 60);
        auto* e = new password_edit(&window);
        ui_set_control_id(e, 1032);
        e->setGeometry(10, 10, 280, 30);
        window.show();
        e->set_password(c.start, c.units, c.bytes);
        c.steps(*e);
        std::u16string got;
        e->take_password(got);
        EXPECT_EQ(utf8_of(got), utf8_of(c.want)) << c.what;
        EXPECT_EQ(e->text(), QString(qsizetype(c.want.size()), QChar(password_edit::mask))) << c.what;
        const CxBalloon* balloon = shown_balloon();
        if (!c.words) {
            EXPECT_EQ(balloon, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(balloon, nullptr) << c.what;
        EXPECT_EQ(balloon->shown_id(), 1032u) << c.what;
        EXPECT_NE(balloon->shown_text().toStdString().find(c.words), std::string::npos)
            << c.what << ": " << balloon->shown_text().toStdString();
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

// Shown, the keys that Qt's edit would take with an undo record of the
// password (a word back with Control and Shift or Alt, a character back
// with Meta, the whole line) are the edit's own too: Qt's own editing, the
// one that signals textEdited, never runs (its record would be gone with
// the next text the edit hands it, but freed as it was).
TEST(password_edit, shown_no_key_leaves_qt_an_undo_record)
{
    struct key_case {
        const char* what;
        keys steps;
        std::u16string want;
    };
    const key_case cases[] = {
        {"Control+Shift+Backspace",
         [](password_edit& e) { press(e, Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier); }, u""},
        {"Control+Alt+Backspace",
         [](password_edit& e) { press(e, Qt::Key_Backspace, Qt::ControlModifier | Qt::AltModifier); }, u""},
        {"Meta+Backspace", [](password_edit& e) { press(e, Qt::Key_Backspace, Qt::MetaModifier); }, u"secre"},
        {"Shift+Home, then Shift+Backspace", [](password_edit& e) {
             press(e, Qt::Key_Left);
             press(e, Qt::Key_Home, Qt::ShiftModifier);
             press(e, Qt::Key_Backspace, Qt::ShiftModifier);
         },
         u"t"},
    };
    for (const key_case& c : cases) {
        password_edit e(nullptr);
        e.set_password(u"secret", 16);
        e.set_shown(true);
        const QSignalSpy qt_edits(&e, &QLineEdit::textEdited);
        c.steps(e);
        std::u16string got;
        e.take_password(got);
        EXPECT_EQ(utf8_of(got), utf8_of(c.want)) << c.what;
        EXPECT_EQ(e.text(), QString::fromStdU16String(c.want)) << c.what;
        EXPECT_EQ(qt_edits.count(), 0) << c.what;
        EXPECT_FALSE(e.isUndoAvailable()) << c.what;
    }
}

// Qt places the cursor by the masks, one for each code unit: a click
// between the two masks of a character outside the BMP leaves the cursor
// beside the character, never inside it, so that typing keeps it. From
// either side, and with Shift, which selects up to there.
TEST(password_edit, a_click_between_the_masks_of_one_character_keeps_it_whole)
{
    struct click_case {
        const char* what;
        keys before;
        Qt::KeyboardModifiers mods;
        std::u16string want;
    };
    const click_case cases[] = {
        {"from the end", [](password_edit&) {}, Qt::NoModifier, u"ax\U0001F600b"},
        {"from the start", [](password_edit& e) { press(e, Qt::Key_Home); }, Qt::NoModifier, u"a\U0001F600xb"},
        {"selecting from the start", [](password_edit& e) { press(e, Qt::Key_Home); }, Qt::ShiftModifier, u"xb"},
    };
    for (const click_case& c : cases) {
        password_edit e(nullptr);
        e.resize(240, 30);
        e.set_password(u"a\U0001F600b", 16);
        e.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&e));
        // The first point that Qt reads as the place between the halves.
        int x = 0;
        while (x < e.width() && e.cursorPositionAt(QPoint(x, e.height() / 2)) != 2)
            x++;
        ASSERT_LT(x, e.width()) << "no point between the masks";
        c.before(e);
        QTest::mouseClick(&e, Qt::LeftButton, c.mods, QPoint(x, e.height() / 2));
        EXPECT_NE(e.cursorPosition(), 2) << c.what;
        QTest::keyClicks(&e, "x");
        std::u16string got;
        e.take_password(got);
        EXPECT_EQ(utf8_of(got), utf8_of(c.want)) << c.what;
    }
}

// An input method's events on the password as Qt's edit applies them to
// its text: a commit in place of a range counted from the cursor, a range
// deleted by an empty commit, a Selection attribute, a composition that
// starts over a selection; and the composition itself is never shown.
TEST(password_edit, input_method_edits_apply_to_the_password)
{
    using attr = QInputMethodEvent::Attribute;
    struct im_case {
        const char* what;
        std::u16string start;
        keys before; // places the cursor
        QString commit;
        int from = 0, length = 0; // the replacement range
        QList<attr> attrs;
        std::u16string want;
        int cursor;
        int selected = 0; // the selection's length, in code units
        QString preedit = {};
    };
    const keys at_end = [](password_edit&) {};
    const keys after_first = [](password_edit& e) {
        press(e, Qt::Key_Home);
        press(e, Qt::Key_Right);
    };
    const im_case cases[] = {
        {"a commit in place of the two units before the cursor", u"abcd", at_end, "X", -2, 2, {}, u"abX", 3},
        {"a commit in place of units after the cursor", u"abcd", after_first, "Y", 1, 2, {}, u"abY", 3},
        {"an empty commit deletes the surrounding text before", u"abcd", at_end, "", -3, 2, {}, u"ad", 2},
        {"and after the cursor, which stays", u"abcd", after_first, "", 0, 2, {}, u"ad", 1},
        {"a range that cuts a character takes it whole", u"a\U0001F600b", at_end, "", -2, 1, {}, u"ab", 2},
        {"a Selection attribute selects", u"abcd", at_end, "", 0, 0,
         {attr(QInputMethodEvent::Selection, 1, 2, QVariant())}, u"abcd", 3, 2},
        {"backwards, the cursor at its start", u"abcd", at_end, "", 0, 0,
         {attr(QInputMethodEvent::Selection, 3, -2, QVariant())}, u"abcd", 1, 2},
        {"an empty one leaves the cursor there", u"abcd", at_end, "", 0, 0,
         {attr(QInputMethodEvent::Selection, 1, 0, QVariant())}, u"abcd", 1},
        {"a selection that cuts a character takes it whole", u"a\U0001F600b", at_end, "", 0, 0,
         {attr(QInputMethodEvent::Selection, 2, 2, QVariant())}, u"a\U0001F600b", 4, 3},
        {"a commit over the selection, then a selection of it", u"abcd",
         [](password_edit& e) { press(e, Qt::Key_A, Qt::ControlModifier); }, "ZZ", 0, 0,
         {attr(QInputMethodEvent::Selection, 0, 1, QVariant())}, u"ZZ", 1, 1},
        {"a commit past the length limit is refused whole", u"abcdefg", at_end, "XYZ", -1, 1, {}, u"abcdefg", 7},
        {"a composition that starts takes the selection's place", u"abcd",
         [](password_edit& e) { press(e, Qt::Key_Left, Qt::ShiftModifier); }, "", 0, 0, {}, u"abc", 3, 0, "zz"},
    };
    for (const bool shown : {false, true}) {
        for (const im_case& c : cases) {
            password_edit e(nullptr);
            e.set_password(c.start, 8);
            e.set_shown(shown);
            c.before(e);
            QInputMethodEvent im(c.preedit, c.attrs);
            im.setCommitString(c.commit, c.from, c.length);
            QApplication::sendEvent(&e, &im);
            std::u16string got;
            e.take_password(got);
            const std::string what = std::string(c.what) + (shown ? ", shown" : "");
            const QString qt_holds = shown ? QString::fromStdU16String(c.want)
                                           : QString(qsizetype(c.want.size()), QChar(password_edit::mask));
            EXPECT_EQ(utf8_of(got), utf8_of(c.want)) << what;
            EXPECT_EQ(e.text(), qt_holds) << what;
            EXPECT_EQ(e.cursorPosition(), c.cursor) << what;
            EXPECT_EQ(e.hasSelectedText() ? e.selectionEnd() - e.selectionStart() : 0, c.selected) << what;
            EXPECT_FALSE(e.isUndoAvailable()) << what;
        }
    }
    // A composition under way changes nothing that Qt draws; its commit
    // goes in as typed.
    for (const bool shown : {false, true}) {
        password_edit e(nullptr);
        e.resize(240, 30);
        e.set_password(u"ab", 16);
        e.set_shown(shown);
        const QImage before = e.grab().toImage();
        QInputMethodEvent composing(QStringLiteral("zz"), {});
        QApplication::sendEvent(&e, &composing);
        EXPECT_EQ(e.text(), shown ? QString("ab") : QString(2, QChar(password_edit::mask))) << shown;
        EXPECT_EQ(e.grab().toImage(), before) << shown;
        QInputMethodEvent done(QString(), {});
        done.setCommitString(QStringLiteral("zz"));
        QApplication::sendEvent(&e, &done);
        std::u16string got;
        e.take_password(got);
        EXPECT_EQ(got, u"abzz") << shown;
    }
}

} // namespace
