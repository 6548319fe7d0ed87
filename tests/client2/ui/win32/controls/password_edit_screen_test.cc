// The password edit on a real X display, driven as a user would with
// xdotool, its X selections read by another client on the display: no
// selection of the password, shown or masked, is handed to the primary
// selection, an explicit Copy of the shown one reaches the clipboard, and
// the right button's menu is the edit's own, its Paste the keyboard's. The
// keys that X's keyboard map gives more than a text (a keypad digit with
// Control, Ctrl+K, Ctrl+X) do what they do in Qt's edit; a paste that puts
// nothing in says so at the edit, and reads the display the edit is on.

#include "client2/ui/win32/controls/password_edit.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../screen_environment.h"
#include "../x11_state_probe.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/controls/ui_dialog.h"
#include "support/x_display.h"
#include "support/x_selection.h"

namespace {

std::string pw_screen_utf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

// The control id the edit has in its window, as a dialog's edits have.
constexpr uint32_t pw_screen_edit_id = 1001;

// The balloon that shows, if one does.
CxBalloon* pw_screen_balloon()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<CxBalloon*>(w); b && b->isVisible())
            return b;
    return nullptr;
}

// Sets DISPLAY (or, with nullopt, unsets it) for its life, then puts it
// back as it was.
class pw_screen_display_var {
public:
    explicit pw_screen_display_var(const std::optional<std::string>& value)
    {
        if (const char* old = getenv("DISPLAY"))
            old_ = old;
        if (value)
            setenv("DISPLAY", value->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    ~pw_screen_display_var()
    {
        if (old_)
            setenv("DISPLAY", old_->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    pw_screen_display_var(const pw_screen_display_var&) = delete;
    pw_screen_display_var& operator=(const pw_screen_display_var&) = delete;

private:
    std::optional<std::string> old_;
};

class password_edit_screen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.ok());
        window.resize(340, 70);
        window.move(200, 150);
        edit = new password_edit(&window);
        ui_set_control_id(edit, pw_screen_edit_id);
        edit->setGeometry(10, 20, 320, 30);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(screen_xdotool({"windowactivate", "--sync", std::to_string(window.winId())}));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 5000));
    }
    void TearDown() override
    {
        if (QWidget* p = QApplication::activePopupWidget())
            p->close();
    }

public:

    // xdotool on the display, then a wait until Qt has handled what it sent.
    bool xdo(const std::vector<std::string>& args) { return screen_xdotool(args) && x11_events_handled(&window); }
    bool key(const char* keys) { return xdo({"key", "--clearmodifiers", keys}); }
    bool keys(const std::vector<std::string>& names)
    {
        std::vector<std::string> args{"key", "--clearmodifiers"};
        args.insert(args.end(), names.begin(), names.end());
        return xdo(args);
    }
    // Moves the pointer to `at` (by way of the corner: a move with --sync
    // to where the pointer is waits for ever) and clicks `button` `times`.
    bool click_at(QPoint at, int button, int times = 1)
    {
        return xdo({"mousemove", "--sync", "0", "0", "mousemove", "--sync", std::to_string(at.x()),
                    std::to_string(at.y()), "click", "--repeat", std::to_string(times), "--delay", "60",
                    std::to_string(button)});
    }
    // At the edit's point `x` from its left.
    bool click(int x, int button, int times = 1)
    {
        return click_at(edit->mapToGlobal(QPoint(x, edit->height() / 2)), button, times);
    }
    std::string password() const
    {
        std::u16string got;
        edit->take_password(got);
        return pw_screen_utf8(got);
    }

    x_selection_peer peer{screen_display().name()};
    // The peer's reads wait with this process's events running: the
    // edit's Qt may be the owner that answers them.
    const std::function<void()> pump = [] { QApplication::processEvents(); };
    QWidget window;
    password_edit* edit = nullptr;
};

// Ctrl+A (the ordinary way to type over the current password, shown) and a
// double click select it; the primary selection stays another client's.
TEST_F(password_edit_screen, a_selection_of_the_password_never_reaches_the_primary_selection)
{
    struct select_case {
        const char* what;
        bool (*select)(password_edit_screen&);
    };
    const select_case cases[] = {
        {"Ctrl+A", [](password_edit_screen& t) { return t.key("ctrl+a"); }},
        {"Shift+Home", [](password_edit_screen& t) { return t.key("shift+Home"); }},
        {"a double click", [](password_edit_screen& t) { return t.click(20, 1, 2); }},
        {"a triple click", [](password_edit_screen& t) { return t.click(20, 1, 3); }},
    };
    for (const bool shown : {true, false}) {
        for (const select_case& c : cases) {
            const std::string what = std::string(c.what) + (shown ? ", shown" : ", masked");
            edit->set_password(u"Sel3ct-me", 32);
            edit->set_shown(shown);
            ASSERT_TRUE(peer.own("PRIMARY", "before")) << what;
            ASSERT_TRUE(c.select(*this)) << what;
            EXPECT_TRUE(edit->hasSelectedText()) << what;
            EXPECT_TRUE(peer.owns("PRIMARY")) << what;
            EXPECT_EQ(peer.read("PRIMARY", pump).value_or("(none)"), "before") << what;
        }
    }
}

// Only an explicit Copy of the shown password puts it on the clipboard;
// masked, Copy does nothing, and deleting the whole line (Ctrl+U, which
// Qt's edit copies first) copies nothing either.
TEST_F(password_edit_screen, only_a_copy_of_the_shown_password_reaches_the_clipboard)
{
    edit->set_password(u"Sh0wn-pw", 32);
    ASSERT_TRUE(peer.own("CLIPBOARD", "before"));
    ASSERT_TRUE(key("ctrl+a"));
    ASSERT_TRUE(key("ctrl+c"));
    EXPECT_TRUE(peer.owns("CLIPBOARD"));

    edit->set_shown(true);
    if (!QKeySequence::keyBindings(QKeySequence::DeleteCompleteLine).isEmpty()) {
        ASSERT_TRUE(key("ctrl+u"));
        EXPECT_EQ(password(), "");
        EXPECT_TRUE(peer.owns("CLIPBOARD"));
        edit->set_password(u"Sh0wn-pw", 32);
    }
    ASSERT_TRUE(key("ctrl+a"));
    ASSERT_TRUE(key("ctrl+c"));
    EXPECT_EQ(peer.read("CLIPBOARD", pump).value_or("(none)"), "Sh0wn-pw");
}

QAction* pw_screen_action(QMenu* menu, const char* text)
{
    for (QAction* a : menu->actions())
        if (a->text().remove(QLatin1Char('&')).startsWith(QLatin1String(text)))
            return a;
    return nullptr;
}

// The right button opens the edit's own menu without reading the
// clipboard: Paste, Delete and Select All, with Cut and Copy only while
// the password is shown, and no Undo or Redo. Its Paste gives what Ctrl+V
// gives, a copied line's break and what follows it left out.
TEST_F(password_edit_screen, the_menu_is_the_edits_own_and_its_paste_is_the_keyboards)
{
    for (const bool shown : {false, true}) {
        const char* what = shown ? "shown" : "masked";
        edit->set_password(u"ab", 32);
        edit->set_shown(shown);
        ASSERT_TRUE(peer.own("CLIPBOARD", "cd\nef")) << what;
        const int requests = peer.requests();
        ASSERT_TRUE(click(edit->width() - 20, 3)) << what;
        ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, 5000))
            << what;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu)) << what;
        EXPECT_EQ(peer.requests(), requests) << what << ": the menu read the clipboard";
        std::vector<std::string> names;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                names.push_back(a->objectName().toStdString());
        const std::vector<std::string> want =
            shown ? std::vector<std::string>{"edit-cut", "edit-copy", "edit-paste", "edit-delete", "select-all"}
                  : std::vector<std::string>{"edit-paste", "edit-delete", "select-all"};
        EXPECT_EQ(names, want) << what;
        EXPECT_EQ(pw_screen_action(menu, "Undo"), nullptr) << what;
        EXPECT_EQ(pw_screen_action(menu, "Redo"), nullptr) << what;

        QAction* paste = pw_screen_action(menu, "Paste");
        ASSERT_NE(paste, nullptr) << what;
        const QPoint at = menu->mapToGlobal(menu->actionGeometry(paste).center());
        ASSERT_TRUE(click_at(at, 1)) << what;
        ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 5000)) << what;
        ASSERT_TRUE(QTest::qWaitFor([&] { return password() != "ab"; }, 5000)) << what;
        const std::string by_menu = password();

        edit->set_password(u"ab", 32);
        ASSERT_TRUE(key("ctrl+v")) << what;
        ASSERT_TRUE(QTest::qWaitFor([&] { return password() != "ab"; }, 5000)) << what;
        EXPECT_EQ(by_menu, password()) << what;
        EXPECT_EQ(by_menu, "abcd") << what;
        EXPECT_FALSE(edit->isUndoAvailable()) << what;
    }
}

// The keys that X gives more than their text, as in Qt's edit: a keypad
// digit with Control types the digit (X turns most of them into control
// characters with Control), and Ctrl+K deletes from the cursor to the end,
// whatever is selected, copying nothing.
TEST_F(password_edit_screen, keypad_digits_with_control_and_ctrl_k_as_in_qts_edit)
{
    struct key_case {
        const char* what;
        std::u16string start;
        std::vector<std::string> keys;
        std::string want;
    };
    const key_case cases[] = {
        {"Control with keypad digits", u"ab", {"ctrl+KP_1", "ctrl+KP_5", "ctrl+KP_0"}, "ab150"},
        {"Ctrl+K at the cursor", u"abcdef", {"Home", "Right", "Right", "ctrl+k"}, "ab"},
        {"Ctrl+K with a selection behind the cursor", u"abcdef",
         {"Home", "Right", "Right", "shift+Right", "shift+Right", "ctrl+k"}, "abcd"},
    };
    ASSERT_TRUE(peer.own("CLIPBOARD", "before"));
    for (const bool shown : {false, true}) {
        for (const key_case& c : cases) {
            const std::string what = std::string(c.what) + (shown ? ", shown" : ", masked");
            edit->set_password(c.start, 32);
            edit->set_shown(shown);
            ASSERT_TRUE(keys(c.keys)) << what;
            EXPECT_EQ(password(), c.want) << what;
            EXPECT_FALSE(edit->isUndoAvailable()) << what;
            EXPECT_TRUE(peer.owns("CLIPBOARD")) << what;
        }
    }
}

// Cut of the masked password removes the selection and copies nothing, as
// Qt's password edit does: the clipboard stays another client's.
TEST_F(password_edit_screen, a_masked_cut_removes_the_selection_and_copies_nothing)
{
    for (const char* cut : {"ctrl+x", "shift+Delete"}) {
        edit->set_password(u"Cut-me", 32);
        ASSERT_TRUE(peer.own("CLIPBOARD", "before")) << cut;
        ASSERT_TRUE(keys({"shift+Left", "shift+Left", cut})) << cut;
        EXPECT_EQ(password(), "Cut-") << cut;
        EXPECT_TRUE(peer.owns("CLIPBOARD")) << cut;
        EXPECT_EQ(peer.read("CLIPBOARD", pump).value_or("(none)"), "before") << cut;
    }
}

// A paste that puts nothing in says so in a balloon at the edit, and the
// password stays as it was: the clipboard's owner never answers (the edit
// waits two seconds), or holds a text longer than 64 KiB. A text with a
// NUL goes in up to the NUL, as a line does up to its break.
TEST_F(password_edit_screen, a_paste_that_puts_nothing_in_says_so_at_the_edit)
{
    struct paste_case {
        const char* what;
        std::string text;
        bool silent;
        std::string want;
        uint32_t message; // 0: none
    };
    const paste_case cases[] = {
        {"an owner that never answers", "cd", true, "ab", IDS_PASTE_E_NO_ANSWER},
        {"a text over 64 KiB", std::string(64 * 1024 + 1, 'c'), false, "ab", IDS_PASTE_E_REFUSED},
        {"a text with a NUL", std::string("cd\0ef", 5), false, "abcd", 0},
    };
    for (const paste_case& c : cases) {
        edit->set_password(u"ab", 32);
        peer.set_silent(c.silent);
        ASSERT_TRUE(peer.own("CLIPBOARD", c.text)) << c.what;
        const size_t asked = peer.requests();
        ASSERT_TRUE(key("ctrl+v")) << c.what;
        EXPECT_GT(peer.requests(), asked) << c.what;
        EXPECT_EQ(password(), c.want) << c.what;
        CxBalloon* balloon = pw_screen_balloon();
        if (c.message == 0) {
            EXPECT_EQ(balloon, nullptr) << c.what;
            continue;
        }
        EXPECT_NE(balloon, nullptr) << c.what;
        if (!balloon)
            continue;
        EXPECT_EQ(balloon->shown_id(), pw_screen_edit_id) << c.what;
        EXPECT_EQ(balloon->shown_text().toStdString(), lng_text(1, c.message, 0)) << c.what;
    }
}

// Past the edit's limit, a typed key and another client's text pasted are
// refused whole and a balloon at the edit says the limit, counted in UTF-16
// units (a login dialog's) or in bytes of UTF-8 (a network's and the
// settings file's passwords): a paste went in cut to the limit, a password
// that the user does not hold. What fits to the last byte goes in.
TEST_F(password_edit_screen, past_its_limit_a_key_or_a_paste_is_refused_whole_and_said)
{
    struct limit_case {
        const char* what;
        int units;
        size_t bytes;
        std::u16string start;
        std::string pasted; // empty: the key x is typed
        std::string want;
        bool refused;
    };
    const limit_case cases[] = {
        {"a key past 8 units", 8, 0, u"abcdefgh", "", "abcdefgh", true},
        {"a paste past 8 units", 8, 0, u"ab", "cdefghi", "ab", true},
        {"a paste to the last byte", 8, 8, u"abcd", "\u00e9\u00e9", "abcd\u00e9\u00e9", false},
        {"a paste one byte over", 8, 8, u"abcde", "\u00e9\u00e9", "abcde", true},
    };
    for (const limit_case& c : cases) {
        edit->set_password(c.start, c.units, c.bytes);
        if (c.pasted.empty()) {
            ASSERT_TRUE(key("x")) << c.what;
        } else {
            ASSERT_TRUE(peer.own("CLIPBOARD", c.pasted)) << c.what;
            ASSERT_TRUE(key("ctrl+v")) << c.what;
        }
        EXPECT_EQ(password(), c.want) << c.what;
        CxBalloon* balloon = pw_screen_balloon();
        if (!c.refused) {
            EXPECT_EQ(balloon, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(balloon, nullptr) << c.what;
        EXPECT_EQ(balloon->shown_id(), pw_screen_edit_id) << c.what;
        EXPECT_EQ(balloon->shown_text().toStdString(), password_too_long_words(size_t(c.units), c.bytes)) << c.what;
        // The next key takes the balloon away.
        ASSERT_TRUE(key("BackSpace")) << c.what;
        EXPECT_EQ(pw_screen_balloon(), nullptr) << c.what;
    }
}

// The paste asks the display that the edit's window is on, whatever
// DISPLAY names (the interface may have been given another with -display):
// another display, whose clipboard holds a text of its own, or none.
TEST_F(password_edit_screen, a_paste_reads_the_display_of_the_edits_window)
{
    x_display other;
    ASSERT_TRUE(other.ok()) << other.error();
    x_selection_peer other_peer(other.name());
    ASSERT_TRUE(other_peer.ok());
    ASSERT_TRUE(other_peer.own("CLIPBOARD", "other"));
    ASSERT_TRUE(peer.own("CLIPBOARD", "right"));
    for (const std::optional<std::string>& display : {std::optional<std::string>(other.name()),
                                                      std::optional<std::string>()}) {
        const std::string what = "DISPLAY " + display.value_or("unset");
        const pw_screen_display_var set(display);
        edit->set_password(u"ab", 32);
        ASSERT_TRUE(key("ctrl+v")) << what;
        EXPECT_EQ(password(), "abright") << what;
        EXPECT_EQ(pw_screen_balloon(), nullptr) << what;
    }
}

} // namespace
