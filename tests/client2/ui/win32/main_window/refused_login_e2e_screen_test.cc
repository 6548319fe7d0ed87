// A refused login followed as a user follows its words, end to end: the
// engine program in a network namespace of the test's, its servers played
// by tarnell-testserver, the window on the engine link with the program's
// own dialogs, on the tests' X display with its window manager, clicked and
// typed into with xdotool. The account has a login password that the server
// no longer takes from this computer: the box and the status line send the
// user to the power button, which asks for the password in "Enter Login
// Password"; the right one brings the client online. The refusal is then
// over: powered off and on again, by the button and by the tray menu's
// Power On, the client logs in with the saved password and asks for none.
// With "Remember login password" off, a refused password typed at the
// prompt is dropped, in the engine and in the window's settings, and the
// power button asks again.

#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/requests/account_dialogs.h"
#include "client2/ui/win32/app/main_dialogs_widgets.h"
#include "client2/ui/win32/controls/cx_button.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/requests/dialog_login_pass.h"
#include "../screen_environment.h"
#include "support/box_watcher.h"
#include "support/engine_pair.h"
#include "support/engine_socket.h"
#include "support/linked_main_window.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/testserver_control.h"
#include "support/tray_menu_choice.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t BITS_login_pass = 0x80000000;

// The window with the dialogs that the program runs, which go after it,
// and a saved placement, so that the window manager leaves the window
// where the pointer is sent.
struct program_linked_main_window : linked_main_window {
    explicit program_linked_main_window(const std::string& socket) : linked_main_window(socket)
    {
        dialogs = &widgets;
        temp_dir::write(dir.file("t2-ui.ini"), "Gui.WindowState 1 100 100 320 480\n");
        EXPECT_TRUE(sta.load());
    }
    ~program_linked_main_window() { close(); }

    main_dialogs_widgets widgets{u};
};

// Clicks the power button with the pointer, then moves the pointer off the
// window so that no tip covers it.
bool click_power(CDialogMain& main)
{
    const QPoint at = main.power_button()->mapToGlobal(main.power_button()->rect().center());
    return screen_xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "1"}) &&
           screen_xdotool({"mousemove", "--sync", "1200", "20"});
}

// Types `password` into each "Enter Login Password" that opens, as a user
// does, and presses Return; the titles of the prompts are counted.
class login_prompt_typist {
public:
    explicit login_prompt_typist(const std::string& password) : password_(password)
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start();
    }
    std::vector<std::string> prompts;
    std::string password_;

private:
    void answer()
    {
        auto* prompt = qobject_cast<CDialogLoginPass*>(QApplication::activeModalWidget());
        if (!prompt || !prompt->isVisible() || prompt == last_.data())
            return;
        last_ = prompt;
        prompts.push_back(prompt->windowTitle().toStdString());
        const std::string id = std::to_string(prompt->winId());
        if (!screen_xdotool({"windowactivate", "--sync", id, "type", "--delay", "20", password_}) ||
            !QTest::qWaitFor(
                [&] { return prompt->item<QLineEdit>(IDC_PASS)->text().size() == int(password_.size()); }, 10000) ||
            !screen_xdotool({"windowactivate", "--sync", id, "key", "Return"}))
            prompt->reject();
    }

    QTimer timer_;
    QPointer<CDialogLoginPass> last_;
};

// The first login enrols the computer; the account then gets a login
// password, which the servers tell the client at once, and the client goes
// offline again. `control` is left connected to the server; `me` is the
// new account.
void enrol_with_a_login_password(CDialogMain& main, const win32_state& sta, const engine_box& engine,
                                 const testserver_program& server, testserver_control& control, std::string& me)
{
    ASSERT_TRUE(click_power(main));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sta.state == STATE_online; }, 30000)) << engine.program->output();
    me = engine.id();
    ASSERT_FALSE(me.empty());
    ASSERT_TRUE(control.connect(server.ctl));
    ASSERT_EQ(control.command("bits " + me + " 80000000"), "ok\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sta.bits & BITS_login_pass) != 0; }, 20000));
    ASSERT_TRUE(click_power(main));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sta.state == 2; }, 20000)) << engine.program->output();
}

TEST(refused_login_e2e, the_words_lead_through_the_power_button_to_online)
{
    if (!netns_available())
        GTEST_SKIP() << "needs network namespaces";
    netns ns("uiwinlogpw");
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    engine_box engine(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port);
    ASSERT_TRUE(engine.start()) << engine.program->output();

    program_linked_main_window w(engine_socket(engine.root.path()));
    win32_state& sta = w.sta;
    CDialogMain& main = w.open();
    auto owned_icon = std::make_unique<recording_tray_icon>();
    recording_tray_icon& icon = *owned_icon;
    main.tray().set_icon(std::move(owned_icon));
    ASSERT_TRUE(w.ready());
    main.tray().add();
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    testserver_control control;
    std::string me;
    ASSERT_NO_FATAL_FAILURE(enrol_with_a_login_password(main, sta, engine, server, control, me));

    // Offline, the password changes elsewhere: the next login, with the
    // password that this computer keeps, is refused.
    const std::string password = "Right4Login";
    ASSERT_EQ(control.command("account " + me + " " + password), "ok\n");
    box_watcher boxes;
    ASSERT_TRUE(click_power(main));
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.boxes.size() == 1 && sta.state == 1; }, 30000))
        << engine.program->output();
    // What the engine reports: the login was denied, and the account still
    // has its login password, which the power button asks for.
    EXPECT_EQ(sta.error, 8u);
    EXPECT_EQ(sta.server_code, 5u);
    EXPECT_NE(sta.bits & BITS_login_pass, 0u);
    // (The box's text control gives its line breaks as "\r".)
    EXPECT_EQ(boxes.boxes[0],
              "Tarnell|The Tarnell server has denied your login request.\r\rThe server did not accept the login "
              "password (the server's code 5).\r\rPress the power button: it asks for your account's login "
              "password in the window 'Enter Login Password', then logs in with it. If the server refuses the "
              "password again, tell your Tarnell administrator this code.");
    const std::string status =
        "not connected -- login password refused (the server's code 5): press the power button to enter it";
    EXPECT_EQ(main.status_label()->text().toStdString(), status);
    EXPECT_EQ(main.status_label()->toolTip().toStdString(), status);
    EXPECT_EQ(main.tray().tip(), "Tarnell -- " + status);

    // The power button, as the words say: it asks for the password, which
    // the user types, and OK logs in with it.
    std::vector<std::string> prompts;
    {
        login_prompt_typist user(password);
        ASSERT_TRUE(click_power(main));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sta.state == STATE_online; }, 30000)) << engine.program->output();
        prompts = user.prompts;
    }
    EXPECT_EQ(prompts, std::vector<std::string>{"Enter Login Password"});
    EXPECT_EQ(w.cfg.login_pass, password);
    EXPECT_EQ(boxes.boxes.size(), 1u);

    // The saved password has just worked: the engine no longer reports the
    // refusal, and a power-on logs in with that password. A prompt that
    // opens all the same is counted and cancelled.
    EXPECT_EQ(sta.error, 0u);
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* prompt = qobject_cast<CDialogLoginPass*>(QApplication::activeModalWidget());
        if (!prompt || !prompt->isVisible())
            return;
        prompts.push_back(prompt->windowTitle().toStdString());
        prompt->reject();
    });
    watch.start();
    for (bool by_tray : {false, true}) {
        const char* way = by_tray ? "the tray's Power On" : "the power button";
        ASSERT_TRUE(click_power(main)) << way;
        ASSERT_TRUE(QTest::qWaitFor([&] { return sta.state == 2; }, 20000)) << way << engine.program->output();
        if (by_tray) {
            EXPECT_NE(tray_menu_choose(icon, ID_POWER).find(";Po&wer On;"), std::string::npos) << way;
        } else {
            ASSERT_TRUE(click_power(main)) << way;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return sta.state == STATE_online || prompts.size() > 1; }, 30000))
            << way << engine.program->output();
        ASSERT_EQ(prompts, std::vector<std::string>{"Enter Login Password"}) << way;
        ASSERT_EQ(sta.state, STATE_online) << way;
        EXPECT_EQ(main.status_label()->text().toStdString().find("refused"), std::string::npos) << way;
    }
    EXPECT_EQ(w.cfg.login_pass, password);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

// "Remember login password" off: a password typed at the power button's
// prompt that the server refuses is dropped by the engine, so that no
// later login sends it again, and the window's copy of the settings
// follows (a settings change from the window would otherwise hand the
// refused one back). The window says that it was refused, and the power
// button asks again; the right one brings the client online.
TEST(refused_login_e2e, a_refused_password_that_is_not_kept_is_asked_for_again)
{
    if (!netns_available())
        GTEST_SKIP() << "needs network namespaces";
    netns ns("uiwinlogun");
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    engine_box engine(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port);
    ASSERT_TRUE(engine.start()) << engine.program->output();

    program_linked_main_window w(engine_socket(engine.root.path()));
    win32_state& sta = w.sta;
    CDialogMain& main = w.open();
    ASSERT_TRUE(w.ready());
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    // Enrolled, the account gets a login password, and the window's
    // settings stop keeping it, as Preferences would send them.
    testserver_control control;
    std::string me;
    ASSERT_NO_FATAL_FAILURE(enrol_with_a_login_password(main, sta, engine, server, control, me));
    const std::string password = "Right4Login";
    ASSERT_EQ(control.command("account " + me + " " + password), "ok\n");
    engine.program->drain();
    const size_t from = engine.program->output().size();
    w.cfg.save_pass = false;
    ui_ipc_send_set_config(w.u);
    // The engine's line for a settings record it took.
    ASSERT_TRUE(engine.program->wait_for("cfg: connection mask", 10000, from)) << engine.program->output();

    box_watcher boxes;
    login_prompt_typist user("Wrong4Login");
    ASSERT_TRUE(click_power(main));
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.boxes.size() == 1 && sta.state == 1; }, 30000))
        << engine.program->output();
    EXPECT_EQ(user.prompts, std::vector<std::string>{"Enter Login Password"});
    EXPECT_EQ(sta.error, 8u);
    EXPECT_EQ(sta.server_code, 5u);
    EXPECT_EQ(main.status_label()->text().toStdString(),
              "not connected -- login password refused (the server's code 5): press the power button to enter it");
    // The engine dropped it, and told the window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.cfg.login_pass.empty(); }, 10000)) << engine.program->output();
    EXPECT_FALSE(w.cfg.save_pass);

    user.password_ = password;
    ASSERT_TRUE(click_power(main));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sta.state == STATE_online; }, 30000)) << engine.program->output();
    EXPECT_EQ(user.prompts, (std::vector<std::string>{"Enter Login Password", "Enter Login Password"}));
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

} // namespace
