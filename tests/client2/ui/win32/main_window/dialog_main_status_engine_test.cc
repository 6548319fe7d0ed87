// What the main window says about the engine, end to end: the engine
// program in a network namespace of the test's, its servers played by
// tarnell-testserver (or by nobody), the window on the real engine link.
// A failed login shows why in the status line (whole in its tip), the tray
// tip and the power button, also in a window started afterwards; a refused
// one says why and what to do; the tray menu's power item
// names what it will do and does it; going offline leaves the offline
// panel, which points at the power button.

#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/win32/controls/cx_button.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "support/box_watcher.h"
#include "support/engine_pair.h"
#include "support/engine_socket.h"
#include "support/linked_main_window.h"
#include "support/recording_tray_icon.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/tmpfs_disk.h"
#include "support/tray_menu_choice.h"
#include "support/testserver_control.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <regex>

namespace {

std::unique_ptr<recording_tray_icon> tray_on(recording_tray_icon*& icon)
{
    auto owned = std::make_unique<recording_tray_icon>();
    icon = owned.get();
    return owned;
}

// What the window shows of the engine's state, in one line for messages.
struct shown {
    std::string status;
    std::string tip;
    bool power_on = false;
    std::string power_tip;
};

shown what_is_shown(CDialogMain& main)
{
    return {main.status_label()->text().toStdString(), main.tray().tip(), main.power_on_look(),
            main.power_button()->toolTip().toStdString()};
}

TEST(dialog_main_status_engine, a_failed_login_says_why_everywhere_also_in_a_window_started_later)
{
    if (!netns_available())
        GTEST_SKIP() << "needs network namespaces";
    netns ns("uiwinfail");
    ASSERT_TRUE(ns.ok());
    // The server's key, but nobody listens on the port the engine is given.
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    engine_box engine(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port + 1);
    ASSERT_TRUE(engine.start()) << engine.program->output();
    const std::string socket = engine_socket(engine.root.path());

    std::string status_before;
    {
        linked_main_window w(socket);
        CDialogMain& main = w.open();
        recording_tray_icon* icon = nullptr;
        main.tray().set_icon(tray_on(icon));
        ASSERT_TRUE(w.ready());
        main.tray().add();
        main.ShowAtStart();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        EXPECT_EQ(main.status_label()->text(), "offline");

        // Power, and No to the question whether to keep trying.
        box_watcher boxes;
        boxes.buttons = {2};
        QTest::mouseClick(main.power_button(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.boxes.size() == 1 && w.sta.state == 1; }, 30000))
            << engine.program->output();

        // The failure in words, without a code that says nothing; the line
        // is cut to its width, its tip is whole.
        const shown s = what_is_shown(main);
        EXPECT_EQ(s.status, "not connected -- Server connection closed, type: OS error (Connection refused)");
        EXPECT_EQ(main.status_label()->toolTip().toStdString(), s.status);
        EXPECT_EQ(s.tip, "Tarnell -- " + s.status.substr(0, 128 - 11)) << s.tip;
        EXPECT_EQ(icon->tip.toStdString(), s.tip);
        EXPECT_FALSE(s.power_on);
        EXPECT_EQ(s.power_tip, "Power on");
        // Not an empty white panel: the first start's arrow to the button.
        EXPECT_EQ(main.panel_mode, uint32_t(PANEL_first_start));
        EXPECT_TRUE(main.tree()->isHidden());
        status_before = s.status;
    }

    // A window started now shows the same from the engine's record.
    linked_main_window later(socket, true);
    CDialogMain& main = later.open();
    ASSERT_TRUE(later.ready());
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.status_label()->text().toStdString() == status_before; }, 10000))
        << main.status_label()->text().toStdString();
    EXPECT_FALSE(main.power_on_look());
    EXPECT_EQ(main.power_button()->toolTip().toStdString(), "Power on");
    EXPECT_EQ(main.tray().tip(), "Tarnell -- " + status_before.substr(0, 128 - 11));
}

// The server refuses the login of an account without a login password:
// the box says so with the warning icon, which proof was refused with the
// server's code, and that the administrator can help, since the power
// button offers the same proof again; the status line says the same. The
// proof is the password that the computer keeps from its enrolment, or its
// key when it keeps none.
TEST(dialog_main_status_engine, a_refused_login_says_why_and_what_to_do)
{
    if (!netns_available())
        GTEST_SKIP() << "needs network namespaces";
    netns ns("uiwinrefuse");
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    engine_box engine(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port);
    ASSERT_TRUE(engine.start()) << engine.program->output();

    linked_main_window w(engine_socket(engine.root.path()));
    CDialogMain& main = w.open();
    ASSERT_TRUE(w.ready());
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    // The first login enrols the computer; off again, the server then
    // refuses every proof of the next login with its code 5.
    QTest::mouseClick(main.power_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.sta.state == STATE_online; }, 30000)) << engine.program->output();
    QTest::mouseClick(main.power_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.sta.state == 2; }, 20000)) << engine.program->output();
    testserver_control control;
    ASSERT_TRUE(control.connect(server.ctl));
    ASSERT_EQ(control.command("script on 2 reply 0205"), "ok\n");

    box_watcher boxes;
    const std::string denied = "Tarnell|The Tarnell server has denied your login request.\r\r";
    const std::string none = "\r\rYour account has no login password that you could enter instead, and the power "
                             "button would only try the same ";
    // The box's text control gives its line breaks as "\r".
    const std::string kept = denied +
                             "The server did not accept the password that this computer keeps for your account "
                             "(the server's code 5)." +
                             none + "password again. Tell your Tarnell administrator this code.";
    // The first start's browser login was the window's only dialog.
    const std::vector<std::string> dialogs = w.recorded.calls;
    for (size_t press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        QTest::mouseClick(main.power_button(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.boxes.size() == press && w.sta.state == 1; }, 30000))
            << engine.program->output();
        EXPECT_EQ(w.sta.error, 8u);
        EXPECT_EQ(w.sta.bits & 0x80000000, 0u);
        EXPECT_EQ(boxes.boxes.back(), kept);
        EXPECT_EQ(boxes.icons.back(), msgbox_icon::warning);
        EXPECT_FALSE(boxes.questions.back());
        const std::string status = "not connected -- this computer's password refused (the server's code 5): tell "
                                   "your Tarnell administrator";
        EXPECT_EQ(main.status_label()->text().toStdString(), status);
        EXPECT_EQ(main.status_label()->toolTip().toStdString(), status);
        // No prompt: the press logged in with the same password.
        EXPECT_EQ(w.recorded.calls, dialogs);
    }

    // A computer that keeps no password proves itself with its key.
    w.cfg.login_pass.clear();
    ui_ipc_send_set_config(w.u);
    QTest::mouseClick(main.power_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.boxes.size() == 3 && w.sta.state == 1; }, 30000))
        << engine.program->output();
    EXPECT_TRUE(engine.program->wait_for("ses: << msg_auth.rsa ..\n", 10000)) << engine.program->output();
    EXPECT_EQ(w.sta.error, 8u);
    EXPECT_EQ(boxes.boxes.back(), denied +
                                      "The server did not accept the key with which this computer proves who it is "
                                      "(the server's code 5)." +
                                      none + "key again. Tell your Tarnell administrator this code.");
    EXPECT_EQ(main.status_label()->text().toStdString(),
              "not connected -- this computer's key refused (the server's code 5): tell your Tarnell administrator");
}

// "Remember login password" off, for an account with a login password: a
// start of the engine sends the servers no login, which could only be
// refused; the window says the password is needed, without a refusal, and
// the power button asks for it and logs in.
TEST(dialog_main_status_engine, an_unkept_login_password_is_asked_for_and_no_start_logs_in_without_it)
{
    if (!netns_available())
        GTEST_SKIP() << "needs network namespaces";
    netns ns("uiwinunkept");
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    engine_box engine(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port);
    ASSERT_TRUE(engine.start()) << engine.program->output();
    const std::string socket = engine_socket(engine.root.path());
    testserver_control control;
    ASSERT_TRUE(control.connect(server.ctl));
    const std::string password = "Right4Login";

    {
        linked_main_window w(socket);
        CDialogMain& main = w.open();
        ASSERT_TRUE(w.ready());
        // The first login enrols the computer; the account then gets a
        // login password, which the servers tell the client at once.
        QTest::mouseClick(main.power_button(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.sta.state == STATE_online; }, 30000)) << engine.program->output();
        const std::string me = engine.id();
        ASSERT_FALSE(me.empty());
        ASSERT_EQ(control.command("account " + me + " " + password), "ok\n");
        ASSERT_EQ(control.command("bits " + me + " 80000000"), "ok\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return (w.sta.bits & 0x80000000) != 0; }, 20000));
        // "Remember login password" off, as Preferences sends it.
        w.cfg.save_pass = false;
        ui_ipc_send_set_config(w.u);
        const std::string id_file = engine.cfg_dir + "/t2-engine.id";
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return std::regex_search(temp_dir::read(id_file), std::regex("Login\\.SavePass +0\n")); }, 10000))
            << temp_dir::read(id_file);
    }
    // Stopped while online: the next start would log in by itself.
    ASSERT_EQ(child_process::exit_code(engine.program->terminate()), 0) << engine.program->output();
    ASSERT_EQ(control.command("clear"), "ok\n");
    ASSERT_TRUE(engine.start()) << engine.program->output();
    EXPECT_TRUE(engine.program->wait_for("ses: the login password is not kept, the login waits for the user's\n"))
        << engine.program->output();

    linked_main_window w(socket, true);
    w.recorded.answers["enter login password"] = dlg_ok;
    w.recorded.typed_password = password;
    box_watcher boxes;
    CDialogMain& main = w.open();
    ASSERT_TRUE(w.ready());
    main.ShowAtStart();
    const std::string status = "offline -- login password needed: press the power button to enter it";
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.status_label()->text().toStdString() == status; }, 10000))
        << main.status_label()->text().toStdString();
    EXPECT_EQ(main.status_label()->toolTip().toStdString(), status);
    EXPECT_EQ(main.tray().tip(), "Tarnell -- " + status);
    EXPECT_EQ(w.sta.error, 0u);
    // No hello, login or enrolment reached the server since the restart.
    for (const char* type : {"1", "2", "3"})
        EXPECT_EQ(control.command(std::string("received ") + type), "ok\n") << type;

    QTest::mouseClick(main.power_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.sta.state == STATE_online; }, 30000)) << engine.program->output();
    EXPECT_EQ(w.recorded.calls, std::vector<std::string>{"enter login password lock 0"});
    EXPECT_TRUE(boxes.boxes.empty());
    server.process().drain();
    EXPECT_EQ(server.process().output().find("refused"), std::string::npos) << server.process().output();
}

// A new login password that the engine cannot write (a full disk under its
// settings folder) is answered with an error, which the window says in a
// box; once the disk takes files again, the engine's next save (here the
// one at its stop) writes the identity file too, and the next start logs
// in with the new password, not the old one the server now refuses.
TEST(dialog_main_status_engine, a_login_password_the_engine_could_not_save_is_said_and_saved_later)
{
    if (!netns_available())
        GTEST_SKIP() << "needs network namespaces";
    if (!tmpfs_disk_namespace())
        return;
    netns ns("uiwinunsaved");
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    engine_box engine(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port);
    // The disk takes the settings that the folder holds.
    std::map<std::string, std::string> settings;
    for (const auto& file : std::filesystem::directory_iterator(engine.cfg_dir))
        settings[file.path()] = temp_dir::read(file.path());
    tmpfs_disk disk(engine.cfg_dir);
    ASSERT_TRUE(disk.ok()) << disk.why();
    for (const auto& [path, text] : settings)
        temp_dir::write(path, text);
    ASSERT_TRUE(engine.start()) << engine.program->output();
    const std::string socket = engine_socket(engine.root.path());
    testserver_control control;
    ASSERT_TRUE(control.connect(server.ctl));
    const std::string password = "New4Login";

    {
        linked_main_window w(socket);
        box_watcher boxes;
        CDialogMain& main = w.open();
        ASSERT_TRUE(w.ready());
        QTest::mouseClick(main.power_button(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.sta.state == STATE_online; }, 30000)) << engine.program->output();
        const std::string me = engine.id();
        ASSERT_FALSE(me.empty());
        ASSERT_EQ(control.command("account " + me + " " + password), "ok\n");
        ASSERT_EQ(control.command("bits " + me + " 80000000"), "ok\n");

        ASSERT_TRUE(disk.fill());
        w.cfg.login_pass = password;
        ui_ipc_send_set_config(w.u);
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.boxes.size() == 1; }, 10000)) << engine.program->output();
        EXPECT_EQ(boxes.boxes[0],
                  "Tarnell|Tarnell could not save the settings change in its settings folder (is the disk full?). It "
                  "keeps the change and saves it as soon as it can; until then, the next start of Tarnell would not "
                  "see it.");
        EXPECT_EQ(boxes.icons[0], msgbox_icon::warning);
        disk.free();
    }
    ASSERT_EQ(child_process::exit_code(engine.program->terminate()), 0) << engine.program->output();
    ASSERT_TRUE(engine.start()) << engine.program->output();

    linked_main_window w(socket, true);
    box_watcher boxes;
    CDialogMain& main = w.open();
    ASSERT_TRUE(w.ready());
    // Stopped while online, the engine logs in by itself with the password
    // that its stop wrote.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.sta.state == STATE_online || w.sta.state == 1; }, 30000))
        << engine.program->output();
    EXPECT_EQ(w.sta.state, STATE_online) << main.status_label()->text().toStdString();
    EXPECT_TRUE(w.recorded.calls.empty());
    EXPECT_TRUE(boxes.boxes.empty());
    server.process().drain();
    EXPECT_EQ(server.process().output().find("refused"), std::string::npos) << server.process().output();
}

TEST(dialog_main_status_engine, the_tray_power_item_and_the_offline_panel)
{
    if (!netns_available())
        GTEST_SKIP() << "needs network namespaces";
    netns ns("uiwinoff");
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    engine_box engine(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port);
    ASSERT_TRUE(engine.start()) << engine.program->output();

    linked_main_window w(engine_socket(engine.root.path()));
    win32_state& sta = w.sta;
    ui& u = w.u;
    CDialogMain& main = w.open();
    recording_tray_icon* icon = nullptr;
    main.tray().set_icon(tray_on(icon));
    ASSERT_TRUE(w.ready());
    main.tray().add();
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    // Offline with the window open: the menu offers to minimise and to
    // power on, and its power item takes the engine online.
    EXPECT_EQ(tray_menu_choose(*icon, ID_POWER), "&Minimize (default);Po&wer On;&About Tarnell;E&xit;");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sta.state == STATE_online; }, 30000)) << engine.program->output();

    testserver_control control;
    ASSERT_TRUE(control.connect(server.ctl));
    const std::string me = engine.id();
    ASSERT_FALSE(me.empty());
    EXPECT_EQ(control.command("net add 900-300-001 Lab 900-300-100"), "ok\n");
    EXPECT_EQ(control.command("net member 900-300-001 " + me), "ok\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return u.find_network("900-300-001") && !main.tree()->isHidden(); }, 20000));

    // Online the same item says it powers off, and does.
    main.showMinimized();
    sta.window_mode = WMODE_minimised;
    EXPECT_EQ(tray_menu_choose(*icon, ID_POWER), "R&estore (default);Po&wer Off;&About Tarnell;E&xit;");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sta.state == 2; }, 20000)) << engine.program->output();

    // The engine lists no network offline: the panel says so and points at
    // the power button, which shows off and offers to power on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return u.network_count() == 0 && main.panel_mode == PANEL_offline; }, 20000))
        << main.panel_mode;
    EXPECT_TRUE(main.tree()->isHidden());
    EXPECT_EQ(main.panel_text(1).text.toStdString(), "You are offline.");
    EXPECT_EQ(main.panel_text(2).text.toStdString(), "Click the power button to go online.");
    EXPECT_FALSE(main.power_on_look());
    EXPECT_EQ(main.power_button()->toolTip().toStdString(), "Power on");
    EXPECT_EQ(main.tray().tip(), "Tarnell -- offline");

    // The way back: the button, and the networks return to the tree.
    main.RestoreWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QTest::mouseClick(main.power_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sta.state == STATE_online && !main.tree()->isHidden(); }, 30000))
        << engine.program->output();
    EXPECT_EQ(main.panel_mode, 13u);
}

} // namespace
