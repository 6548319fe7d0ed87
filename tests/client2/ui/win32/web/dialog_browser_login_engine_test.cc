// The browser login end to end, as the program wires it: tarnell-2 in a
// network namespace with tarnell-testserver as its servers, the main window
// on the engine link carried by the program's worker thread, the browser
// logins' worker on that thread's loop with its notices posted to the main
// window, the test web service and the tests' browser. A first start's
// power button opens the browser login; the deploy id and the e-mail reach
// the engine, which hands them to its servers and keeps the e-mail.

#include "client2/ui/text/lng.h"
#include "client2/ui/win32/controls/cx_button.h"
#include "client2/ui/win32/web/dialog_browser_login.h"
#include "client2/ui/win32/web/main_dialogs_web.h"
#include "support/engine_pair.h"
#include "support/engine_socket.h"
#include "support/linked_main_window.h"
#include "support/test_paths.h"
#include "web_fixture.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The main window linked as the program links it, with the browser logins'
// worker on the link's loop and the web dialogs: the link's worker, which
// turns the logins' worker, stops before that goes.
struct web_linked_main_window : linked_main_window {
    explicit web_linked_main_window(const std::string& socket) : linked_main_window(socket) { dialogs = &web; }
    ~web_linked_main_window() { close(); }

    browser_login_worker logins{u.loop(), post, [](const std::string& url) { return ui_shell_open(url); }};
    main_dialogs_web web{u, logins};
};

TEST(browser_login_engine, the_deploy_id_and_e_mail_from_the_window_reach_the_engine)
{
    if (!netns_available())
        GTEST_SKIP() << "needs network namespaces";
    ASSERT_TRUE(lng_parse(""));
    login_web_service service(build_login_names());
    ASSERT_TRUE(service.ok());
    netns ns("uiwebdeploy");
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    // The web site is the test service's: the engine's settings record,
    // which the window's settings follow, names it (the notification check
    // goes there too).
    engine_box engine(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port,
                      "WS.HomeSite " + service.home_site());
    ASSERT_TRUE(engine.start()) << engine.program->output();

    browser_launcher launcher;
    web_linked_main_window w(engine_socket(engine.root.path()));
    win32_state& sta = w.sta;
    CDialogMain& main = w.open({}, [&](event_loop_thread& t) { t.browser_logins = &w.logins; });

    ASSERT_TRUE(w.ready());
    main.ShowAtStart();
    ASSERT_TRUE(sta.create_acc);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.showMinimized();

    // The user starts the sign-in in the window that the power button opens.
    bool clicked = false;
    int closed_with = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<CDialogBrowserLogin*>(QApplication::activeModalWidget());
        if (!dlg || clicked || !login_page_ready(dlg->page()))
            return;
        clicked = true;
        QObject::connect(dlg, &QDialog::finished, [&](int rc) { closed_with = rc; });
        page_eval(dlg->page(), "document.getElementById('onStart').click()");
    });
    user.start(50);
    QTest::mouseClick(main.power_button(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed_with != 0; }, 60000)) << service.output();
    EXPECT_EQ(closed_with, 1) << service.output();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sta.email == "alice@example.test"; }, 30000))
        << engine.program->output();
    // The engine's log: the id went to the servers, which took it.
    EXPECT_TRUE(engine.program->wait_for("ses: << msg_t21_cli_deploy ..\n", 10000)) << engine.program->output();
    EXPECT_TRUE(engine.program->wait_for("ses: >> msg_t21_cli_deploy, 1\n", 10000)) << engine.program->output();
    EXPECT_EQ(sta.state, uint32_t(STATE_online));
    // The main window came back from its minimised state to the front.
    EXPECT_FALSE(main.isMinimized());
    EXPECT_TRUE(main.isVisible());
}

} // namespace
