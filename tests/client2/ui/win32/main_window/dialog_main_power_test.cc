// The power button and the attach-needed handling of the main window, with
// the recording dialogs and link.

#include "client2/shared/ipc_types.h"
#include "client2/ui/desktop/computer_name.h"
#include "client2/ui/win32/controls/cx_button.h"
#include "client2/ui/win32/main_window/main_link_events.h"
#include "support/log_capture.h"
#include "support/main_window_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the main window's power button and its attach-needed handling against a recording link
// and recording dialogs. Tests set the engine's state in f.sta and the settings in f.cfg, act on
// the window, then compare dialogs.calls and the sent message types with exact lists, so an extra
// prompt or message fails like a missing one. dialogs.answers and typed_password must be set
// before the press, since they decide how a prompt ends; dialogs.during runs while a dialog is
// open and lets a test re-enter the window.
struct power : ::testing::Test, main_window_fixture {
    power()
    {
        // An account exists and the engine is offline: a press logs in.
        f.sta.state = 2;
        f.sta.create_acc = false;
        f.cfg.auto_nick = "nick";
    }
    // Presses and waits until the press has run to its end.
    void press()
    {
        // A press can leave its mark in either record, so the wait watches their sum and ends at
        // the first new entry. A press that opens no dialog and sends nothing fails after 10
        // seconds.
        const size_t before = dialogs.calls.size() + f.link.sent.size();
        main.OnPower();
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.calls.size() + f.link.sent.size() > before; }, 10000));
    }
    // The settings record of the last set_config sent, and the bits that
    // follow it (-1 for none).
    shared_config last_config(int* bits = nullptr)
    {
        // Each match is read into the same record, so the last one wins. With no set_config sent,
        // the caller gets a default record and its bits stay as they were.
        shared_config c;
        for (const bytes& m : f.link.sent)
            if (!m.empty() && uint8_t(m[0]) == IPC_set_config) {
                parser p(m);
                msg_get_u8(p);
                shared_config_read(p, c);
                // The bits are an optional byte behind the record, so at_end can only tell once
                // the whole record has been read.
                if (bits)
                    *bits = p.at_end() ? -1 : msg_get_u8(p);
            }
        return c;
    }
};

TEST_F(power, a_first_start_logs_in_then_runs_the_browser_login_under_the_lock)
{
    f.sta.create_acc = true;
    f.cfg.auto_nick.clear();
    f.cfg.deploy_pending = false;
    press();
    EXPECT_EQ(sent_types(), (std::vector<uint8_t>{IPC_login}));
    EXPECT_EQ(f.link.sent[0][1], 0);
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"browser login lock 1"}));
    EXPECT_FALSE(attach_dialog_lock().held());
    EXPECT_EQ(f.cfg.pending_nick, computer_name_lookup());
    // The comparison above would also hold if the lookup itself gave "anonymous".
    EXPECT_NE(f.cfg.pending_nick, "anonymous");
}

TEST_F(power, a_first_start_with_a_client_name_or_a_deployment)
{
    f.sta.create_acc = true;
    f.cfg.auto_nick = "given";
    // A leftover value, so that the empty name below proves the press cleared it.
    f.cfg.pending_nick = "stale";
    f.cfg.deploy_pending = true;
    press();
    EXPECT_EQ(f.cfg.pending_nick, "");
    // No browser login: the deployment attaches the account.
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_EQ(sent_types(), (std::vector<uint8_t>{IPC_login}));
}

TEST_F(power, password_prompts_by_the_account_bits)
{
    // Neighbouring rows differ in one condition. With bits2 at 0x11 the press asks for a new
    // password, with 0x10 alone it logs in at once; the top bit of bits asks for the existing
    // password, unless save_pass is set and the error is not 8.
    struct row {
        const char* name;
        uint32_t bits;
        uint32_t bits2;
        bool save_pass;
        uint32_t error;
        int answer;
        std::vector<std::string> calls;
        std::vector<uint8_t> sent;
        std::string login_pass;
        std::string pending_pass;
    } rows[] = {
        {"no password, no prompt", 0, 1, false, 0, dlg_ok, {}, {IPC_login}, "", ""},
        {"set one, OK", 0, 0x11, false, 0, dlg_ok, {"set login password lock 0"}, {IPC_login}, "", "typed"},
        {"set one, Cancel", 0, 0x11, false, 0, dlg_cancel, {"set login password lock 0"}, {}, "", ""},
        {"set one, UI mode 0: no prompt", 0, 0x10, false, 0, dlg_ok, {}, {IPC_login}, "", ""},
        {"enter it, OK", 0x80000000, 1, false, 0, dlg_ok, {"enter login password lock 0"},
         {IPC_set_config, IPC_login}, "typed", ""},
        {"enter it, Cancel", 0x80000000, 1, false, 0, dlg_cancel, {"enter login password lock 0"}, {}, "old", ""},
        {"saved password", 0x80000000, 1, true, 0, dlg_ok, {}, {IPC_login}, "old", ""},
        {"saved but denied", 0x80000000, 1, true, 8, dlg_ok, {"enter login password lock 0"},
         {IPC_set_config, IPC_login}, "typed", ""},
    };
    for (const row& r : rows) {
        // A fresh fixture for each row keeps calls and passwords of one row out of the next. It
        // does not run the constructor above, so the offline state is set again here.
        main_window_fixture g;
        g.f.sta.state = 2;
        g.f.sta.create_acc = false;
        g.f.sta.bits = r.bits;
        g.f.sta.bits2 = r.bits2;
        g.f.sta.error = r.error;
        g.f.cfg.save_pass = r.save_pass;
        // Tells a kept password from a typed one: Cancel must leave "old" in place, OK must
        // replace it with "typed".
        g.f.cfg.login_pass = "old";
        g.dialogs.typed_password = "typed";
        g.dialogs.answers["set login password"] = r.answer;
        g.dialogs.answers["enter login password"] = r.answer;
        g.main.OnPower();
        EXPECT_EQ(g.dialogs.calls, r.calls) << r.name;
        EXPECT_EQ(g.sent_types(), r.sent) << r.name;
        // An empty login_pass in a row means not compared, whereas an empty pending_pass is a real
        // expectation.
        if (!r.login_pass.empty()) {
            EXPECT_EQ(g.f.cfg.login_pass, r.login_pass) << r.name;
        }
        EXPECT_EQ(g.f.cfg.pending_pass, r.pending_pass) << r.name;
    }
}

// The record says that its password was typed for a login: an engine that
// another login logged in meanwhile keeps the password it logged in with.
TEST_F(power, the_typed_password_goes_out_in_the_settings_and_never_into_the_log)
{
    log_capture logs;
    f.sta.bits = 0x80000000;
    dialogs.typed_password = "s3cret-Pw";
    dialogs.answers["enter login password"] = dlg_ok;
    main.OnPower();
    // Starts at the value for no bits, so a missing record fails the check below too.
    int bits = -1;
    EXPECT_EQ(last_config(&bits).login_pass, "s3cret-Pw");
    EXPECT_EQ(bits, IPC_config_for_login);
    EXPECT_FALSE(logs.contains("s3cret-Pw"));
}

TEST_F(power, online_disconnects_and_ctrl_breaks_io)
{
    f.sta.state = 17;
    main.OnPower();
    EXPECT_EQ(sent_types(), (std::vector<uint8_t>{IPC_disconnect}));

    // Ctrl with Conn.BreakIo: only break_io, whatever the state.
    f.cfg.break_io = true;
    f.link.sent.clear();
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QTest::keyPress(main.windowHandle(), Qt::Key_Control, Qt::ControlModifier);
    QTest::mouseClick(main.power_button(), Qt::LeftButton, Qt::ControlModifier);
    // Released before the direct OnPower below, which has to run without Ctrl while break_io is
    // still set.
    QTest::keyRelease(main.windowHandle(), Qt::Key_Control);
    EXPECT_EQ(sent_types(), (std::vector<uint8_t>{IPC_break_io}));
    // Without Ctrl the setting alone changes nothing.
    f.link.sent.clear();
    main.OnPower();
    EXPECT_EQ(sent_types(), (std::vector<uint8_t>{IPC_disconnect}));
}

TEST_F(power, a_second_press_while_its_prompt_is_open_only_raises_it)
{
    f.sta.bits = 0x80000000;
    dialogs.answers["enter login password"] = dlg_ok;
    dialogs.typed_password = "pw";
    int inner = 0;
    dialogs.during = [&](const std::string&) {
        // Only the first prompt presses again; without the counter, a press that wrongly opened a
        // second prompt would recurse without end.
        if (inner++ == 0)
            main.OnPower();
    };
    main.OnPower();
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"enter login password lock 0"}));
    EXPECT_EQ(sent_types(), (std::vector<uint8_t>{IPC_set_config, IPC_login}));
    // The run has ended: the next press prompts again.
    dialogs.calls.clear();
    main.OnPower();
    EXPECT_EQ(dialogs.calls.size(), 1u);
}

TEST_F(power, attach_needed_opens_one_browser_login_and_restores_the_window)
{
    main.show();
    main.OnSysCommand(sys_command::minimise);
    main.on_attach_needed();
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"browser login lock 1"}));
    EXPECT_FALSE(main.isMinimized());
    EXPECT_EQ(f.sta.window_mode, WMODE_normal);
    EXPECT_FALSE(attach_dialog_lock().held());
}

TEST_F(power, attach_needed_while_preferences_holds_the_lock_opens_nothing)
{
    dialogs.during = [&](const std::string& entry) {
        // Limited to the Preferences entry, so a browser login opened by mistake would be recorded
        // once and not re-enter the handling.
        if (entry == "preferences")
            main.on_attach_needed();
    };
    dialogs.preferences(main);
    // The count is 1 because the dialog is run directly; through the menu command the main window
    // holds the lock as well.
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"preferences lock 1"}));
    EXPECT_FALSE(attach_dialog_lock().held());
}

TEST_F(power, an_attach_needed_answer_runs_the_handling_and_clears_the_receiver)
{
    main.link_events().await_answer("111111111");
    // The answer is handed in directly, after await_answer has set the network it belongs to; the
    // checks below expect both that id and the receiver to be gone.
    main.link_events().on_ack(167, 0);
    EXPECT_EQ(f.u.ack_cb(), nullptr);
    EXPECT_EQ(main.link_events().pending_network_id(), "");
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"browser login lock 1"}));
}

} // namespace
