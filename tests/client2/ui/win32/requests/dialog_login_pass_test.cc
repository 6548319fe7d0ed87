// The login password dialogs on the recording link: the enter and set
// prompts that send nothing, the change dialog's local check of the old
// password, its answers and its end when the session leaves online, and the
// main window's entry points that run them.

#include "client2/ui/win32/requests/dialog_login_pass.h"

#include <QClipboard>
#include <QKeyEvent>
#include <QWidget>

#include "client2/shared/cfg_secret.h"
#include "client2/ui/requests/account_dialogs.h"
#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/controls/password_edit.h"
#include "client2/ui/win32/requests/dialog_chg_login_pass.h"
#include "client2/ui/win32/app/main_dialogs_widgets.h"
#include "../request_dialog_fixture.h"
#include "common/msg.h"
#include "support/hex.h"
#include "support/log_capture.h"
#include "support/recording_main_dialogs.h"

namespace {

// Adds what the entry points need: a window to be the parent, the operations object that wraps it,
// and the dialogs object on the fixture's `ui`. The window is declared before the object that is
// given its address.
struct login_pass : request_dialog_fixture {
    QWidget window;
    recording_main_window_ops main{&window};
    main_dialogs_widgets dialogs{f.u};

    // Sends real key presses, which add to the text already in the edit. A test that types a
    // second time has to clear the edit first.
    static void type_in(ui_dialog& d, uint32_t id, const char* text)
    {
        QTest::keyClicks(d.item<QLineEdit>(id), QString::fromUtf8(text));
    }
    static void click(ui_dialog& d, uint32_t id) { QTest::mouseClick(d.item<QPushButton>(id), Qt::LeftButton); }
    static shown_balloon balloon_in(const CxBalloon& b) { return {b.shown_id(), b.shown_text().toStdString()}; }

    // The expected set_pass request: type 23, then the new password before the old one. Where
    // there is no old password, its string is sent empty.
    bytes set_pass_bytes(const std::string& pass, const std::string& old)
    {
        bytes m = hex_bytes("23");
        msg_put_string(m, pass);
        msg_put_string(m, old);
        return m;
    }
};

TEST_F(login_pass, enter_prompt_needs_a_password_and_hands_it_back_as_utf8)
{
    std::string typed;
    // Registers what to do with the next dialog of this type, so it has to come before the entry
    // point that opens it. That call blocks until the handler has closed the dialog.
    on_dialog<CDialogLoginPass>([](CDialogLoginPass& d) {
        auto* edit = d.item<QLineEdit>(IDC_PASS);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(edit->maxLength(), int(cfg_secret_max));
        EXPECT_FALSE(d.item<QPushButton>(IDOK)->isEnabled());
        // A line says what the password is for.
        EXPECT_NE(d.item<QLabel>(IDC_TEXT1)->text().indexOf("logs in to the servers"), -1);
        expect_texts_fit(d);
        // OK is disabled while the edit is empty, and Enter must not get round that.
        QTest::keyClick(&d, Qt::Key_Enter); // nothing to confirm yet
        EXPECT_TRUE(d.isVisible());
        type_in(d, IDC_PASS, "p");
        EXPECT_TRUE(d.item<QPushButton>(IDOK)->isEnabled());
        d.item<QLineEdit>(IDC_PASS)->insert(QString::fromUtf8("\xc3\xa9"));
        click(d, IDOK);
    });
    EXPECT_EQ(dialogs.enter_login_password(main, typed), dlg_ok);
    // Two characters, three bytes: p stays one byte and the accented letter becomes c3 a9.
    EXPECT_EQ(typed, "p\xc3\xa9");

    // Escape and the Cancel button each leave it without a password.
    for (bool button : {false, true}) {
        // Cleared because the run before left its password in it. Below it must still be empty
        // although x was typed, which shows that cancelling hands nothing back.
        typed.clear();
        on_dialog<CDialogLoginPass>([button](CDialogLoginPass& d) {
            type_in(d, IDC_PASS, "x");
            if (button)
                click(d, IDCANCEL);
            else
                QTest::keyClick(&d, Qt::Key_Escape);
        });
        EXPECT_EQ(dialogs.enter_login_password(main, typed), dlg_cancel) << button;
        EXPECT_EQ(typed, "") << button;
    }
    EXPECT_TRUE(f.link.sent.empty());
}

TEST_F(login_pass, set_prompt_explains_by_the_session_state_and_checks_the_copies)
{
    ASSERT_TRUE(load_english());
    struct row {
        uint32_t state;
        uint32_t variant;
    } rows[] = {{2, 2}, {STATE_online, 1}, {5, 1}};
    for (const row& r : rows) {
        // Set before the dialog opens, since the state at that moment picks the explanation: state
        // 2 takes variant 2, online and state 5 take variant 1.
        f.sta.state = r.state;
        std::string typed;
        on_dialog<CDialogSetLoginPass>([&](CDialogSetLoginPass& d) {
            EXPECT_EQ(d.item<QLabel>(IDC_TEXT1)->text().toStdString(),
                      lng_text(IDD_SET_LOGIN_PASS, IDC_TEXT1, r.variant));
            expect_texts_fit(d);
            // The copies differ only in the case of one letter, so the comparison has to be exact.
            type_in(d, IDC_PASS, "Secret");
            type_in(d, IDC_CONFIRM, "secret");
            click(d, IDOK);
            EXPECT_EQ(balloon_in(d.balloon()), balloon_of(IDC_CONFIRM, IDS_LOGIN_PASS_E_DIFF));
            // With both edits empty the copies agree, so the refusal now has to come from the
            // check for an empty password, and its balloon moves to the first edit.
            d.item<QLineEdit>(IDC_PASS)->clear();
            d.item<QLineEdit>(IDC_CONFIRM)->clear();
            click(d, IDOK);
            EXPECT_EQ(balloon_in(d.balloon()), balloon_of(IDC_PASS, IDS_LOGIN_PASS_E_EMPTY));
            type_in(d, IDC_PASS, "secret");
            type_in(d, IDC_CONFIRM, "secret");
            // The third press succeeds in the same dialog: a refusal leaves it open and ready for
            // another try.
            click(d, IDOK);
        });
        EXPECT_EQ(dialogs.set_login_password(main, typed), dlg_ok);
        EXPECT_EQ(typed, "secret");
    }
    EXPECT_TRUE(f.link.sent.empty());

    // Without the language file the explanation stays empty.
    lng_parse("");
    on_dialog<CDialogSetLoginPass>([](CDialogSetLoginPass& d) {
        EXPECT_EQ(d.item<QLabel>(IDC_TEXT1)->text(), "");
        d.OnCancel();
    });
    std::string typed;
    EXPECT_EQ(dialogs.set_login_password(main, typed), dlg_cancel);
}

TEST_F(login_pass, change_refuses_a_wrong_old_password_without_asking_the_engine)
{
    // The remembered password that the dialog compares the old one with before it sends anything.
    f.cfg.login_pass = "old-pass";
    CDialogChgLoginPass d(f.u, nullptr);
    log_capture logs;
    int result = run(d, [&] {
        EXPECT_TRUE(ok_enabled(d));
        expect_texts_fit(d);
        // Wrong by the case of its first letter, and the new password is valid, so only the
        // comparison with the remembered password can refuse it.
        type(d, IDC_OLD_PASS, "Old-pass");
        type(d, IDC_PASS, "new");
        type(d, IDC_CONFIRM, "new");
        press_ok(d);
        EXPECT_EQ(balloon(d), balloon_of(IDC_OLD_PASS, IDS_LOGIN_PASS_E_DENIED));
        EXPECT_TRUE(f.link.sent.empty());

        d.item<QLineEdit>(IDC_OLD_PASS)->setText("old-pass");
        press_ok(d);
        ASSERT_EQ(f.link.sent.size(), 1u);
        EXPECT_EQ(to_hex(f.link.sent[0]), to_hex(set_pass_bytes("new", "old-pass")));
        EXPECT_FALSE(ok_enabled(d));
        // The local check has passed, yet the engine may still deny the password. Its 253 is shown
        // with the same words and at the same edit as the local refusal, and OK comes back for
        // another try.
        answer(IPC_set_pass, 253);
        EXPECT_EQ(balloon(d), balloon_of(IDC_OLD_PASS, IDS_LOGIN_PASS_E_DENIED));
        EXPECT_TRUE(ok_enabled(d));
        press_ok(d);
        // A result other than 253 also keeps the dialog open, with different words at the old
        // password's edit.
        answer(IPC_set_pass, 7);
        EXPECT_EQ(balloon(d), balloon_of(IDC_OLD_PASS, IDS_LOGIN_PASS_E_HMM));
        press_ok(d);
        answer(IPC_set_pass, 1);
    });
    EXPECT_EQ(result, IDOK);
    // Four presses but three requests, since the first was refused in the dialog. The answers 253,
    // 7 and 1 each belong to one of the three.
    EXPECT_EQ(f.link.sent.size(), 3u);
    EXPECT_FALSE(logs.contains("old-pass"));
    EXPECT_FALSE(logs.contains("Old-pass"));
}

TEST_F(login_pass, change_ends_when_the_session_leaves_online_and_a_late_answer_changes_nothing)
{
    CDialogChgLoginPass d(f.u, nullptr);
    int result = run(d, [&] {
        // The old password's edit is left empty, and the request still goes out, as waiting()
        // shows.
        type(d, IDC_PASS, "new");
        type(d, IDC_CONFIRM, "new");
        press_ok(d);
        EXPECT_TRUE(d.waiting());
        set_state(2, 0);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(f.u.ack_cb(), nullptr);
    // The dialog object is still alive, so an answer that reached it would change its result. With
    // the callback cleared it stays IDCANCEL.
    answer(IPC_set_pass, 1);
    EXPECT_EQ(d.result(), IDCANCEL);
}

TEST_F(login_pass, the_system_menu_entry_sets_or_changes_by_the_account_bit)
{
    // Without the account bit the set prompt runs. The prompt itself sends nothing: the entry
    // point sends set_pass with an empty old password once the prompt has closed, and returns
    // dlg_ok without waiting for an answer.
    f.sta.bits = 0;
    on_dialog<CDialogSetLoginPass>([](CDialogSetLoginPass& d) {
        type_in(d, IDC_PASS, "first");
        type_in(d, IDC_CONFIRM, "first");
        click(d, IDOK);
    });
    EXPECT_EQ(dialogs.change_login_password(main), dlg_ok);
    ASSERT_EQ(f.link.sent.size(), 1u);
    EXPECT_EQ(to_hex(f.link.sent[0]), to_hex(set_pass_bytes("first", "")));

    f.link.sent.clear();
    // With the bit set the change dialog runs instead. It sends the request itself and closes on
    // the answer, so the answer has to be given inside the handler.
    f.sta.bits = account_has_login_pass;
    on_dialog<CDialogChgLoginPass>([this](CDialogChgLoginPass& d) {
        EXPECT_EQ(d.parentWidget(), &window);
        type(d, IDC_PASS, "second");
        type(d, IDC_CONFIRM, "second");
        press_ok(d);
        answer(IPC_set_pass, 1);
    });
    EXPECT_EQ(dialogs.change_login_password(main), dlg_ok);
    ASSERT_EQ(f.link.sent.size(), 1u);
    EXPECT_EQ(to_hex(f.link.sent[0]), to_hex(set_pass_bytes("second", "")));
}

// A login password has one limit in every edit of the three dialogs: the
// 239 bytes of UTF-8 that the settings file keeps of a remembered one and
// the command line's prompt takes. A paste or a key past it puts nothing
// in, and the edit's balloon says the limit in words; the longest password
// goes on whole, handed back or sent to the engine. The edits took 64
// UTF-16 units, which 79 Chinese characters went past.
TEST_F(login_pass, every_edit_takes_a_password_of_239_bytes_whole_and_refuses_more_in_words)
{
    // The character is 3 bytes in UTF-8, so 79 of them make 237 and "ab" brings the total to 239.
    // In UTF-16 that is only 81 units, so a limit counted in units could not stand in for one
    // counted in bytes.
    const QString longest = QString(79, QChar(u'\u5bc6')) + "ab";
    const std::string utf8 = longest.toStdString();
    ASSERT_EQ(utf8.size(), cfg_secret_max);
    const std::string words = "at most 239 bytes (239 letters of the English alphabet, 119 accented letters or 79 "
                              "Chinese characters)";
    // Balloons are top-level windows, so they are looked for among all of those. The id has to
    // match as well, because a balloon left at another edit must not count for this one.
    auto said_at = [&](uint32_t id) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<CxBalloon*>(w); b && b->isVisible() && b->shown_id() == id)
                return b->shown_text().toStdString().find(words) != std::string::npos;
        return false;
    };
    // The event carries the character as its text with no particular key code, so a character
    // without a key of its own arrives as a single key press.
    auto key_in = [](QWidget* edit, QChar c) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &key);
    };
    // A paste one byte over the limit, refused whole; then the longest
    // password by keys, and one key more, refused.
    auto fill = [&](ui_dialog& d, uint32_t id) {
        SCOPED_TRACE(id);
        auto* edit = d.item<password_edit>(id);
        ASSERT_TRUE(edit);
        // 240 letters of one byte each. The paste must leave the edit empty and not keep its first
        // 239 bytes.
        QGuiApplication::clipboard()->setText(QString(int(cfg_secret_max) + 1, QChar('a')));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(said_at(id));
        EXPECT_EQ(edit->text(), "");
        for (QChar c : longest)
            key_in(edit, c);
        // Accepted keys take the balloon of the refused paste away, so the balloon checked after
        // the next key is a new one.
        EXPECT_FALSE(said_at(id));
        key_in(edit, QChar('c'));
        EXPECT_TRUE(said_at(id));
        // Still 81 units: the extra c added nothing and pushed nothing out.
        EXPECT_EQ(edit->text().size(), longest.size());
    };

    std::string typed;
    on_dialog<CDialogLoginPass>([&](CDialogLoginPass& d) {
        fill(d, IDC_PASS);
        click(d, IDOK);
    });
    EXPECT_EQ(dialogs.enter_login_password(main, typed), dlg_ok);
    EXPECT_EQ(typed, utf8);

    typed.clear();
    on_dialog<CDialogSetLoginPass>([&](CDialogSetLoginPass& d) {
        fill(d, IDC_PASS);
        fill(d, IDC_CONFIRM);
        click(d, IDOK);
    });
    EXPECT_EQ(dialogs.set_login_password(main, typed), dlg_ok);
    EXPECT_EQ(typed, utf8);
    EXPECT_TRUE(f.link.sent.empty());

    // The remembered password equals the text that goes into each of the three edits, so the local
    // check of the old password passes at full length.
    f.cfg.login_pass = utf8;
    f.sta.bits = account_has_login_pass;
    on_dialog<CDialogChgLoginPass>([&](CDialogChgLoginPass& d) {
        for (uint32_t id : {uint32_t(IDC_OLD_PASS), uint32_t(IDC_PASS), uint32_t(IDC_CONFIRM)})
            fill(d, id);
        press_ok(d);
        answer(IPC_set_pass, 1);
    });
    EXPECT_EQ(dialogs.change_login_password(main), dlg_ok);
    ASSERT_EQ(f.link.sent.size(), 1u);
    // Both strings in the request have all 239 bytes, so neither the dialog nor the entry point
    // has cut the old or the new one.
    EXPECT_EQ(to_hex(f.link.sent[0]), to_hex(set_pass_bytes(utf8, utf8)));
}

} // namespace
