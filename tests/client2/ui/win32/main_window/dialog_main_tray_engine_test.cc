// The tray end to end: a system message that the test server sends to the
// logged-in client reaches the engine, the user interface's tray queue and
// the main window's tray icon, and a double click on the icon shows it.

#include "client2/ui/win32/controls/cx_button.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "support/box_watcher.h"
#include "support/engine_pair.h"
#include "support/engine_socket.h"
#include "support/linked_main_window.h"
#include "support/recording_tray_icon.h"
#include "support/test_paths.h"
#include "support/testserver_control.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The server's system message with a text of its own (message 23, kind 6).
std::string system_message_hex(const std::string& text)
{
    std::string hex = "17" "06";
    char b[3];
    std::snprintf(b, sizeof b, "%02x", unsigned(text.size()));
    hex += b;
    for (char c : text) {
        std::snprintf(b, sizeof b, "%02x", uint8_t(c));
        hex += b;
    }
    return hex;
}

TEST(dialog_main_tray_engine, a_system_message_from_the_server_blinks_and_pops)
{
    netns ns("uiwintray");
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    engine_box engine(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port);
    ASSERT_TRUE(engine.start()) << engine.program->output();

    linked_main_window w(engine_socket(engine.root.path()));
    ui& u = w.u;
    win32_state& sta = w.sta;
    CDialogMain& main = w.open();
    auto icon_owned = std::make_unique<recording_tray_icon>();
    recording_tray_icon* icon = icon_owned.get();
    main.tray().set_icon(std::move(icon_owned));

    ASSERT_TRUE(QTest::qWaitFor([&] { return w.link.state == IPCS_ready; }, 20000));
    main.tray().add();
    w.app.started = true;
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QTest::mouseClick(main.power_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sta.state == STATE_online; }, 30000)) << engine.program->output();
    ASSERT_TRUE(QTest::qWaitFor([&] { return u.tray.notifying(); }, 20000));
    main.OnClose();

    testserver_control control;
    ASSERT_TRUE(control.connect(server.ctl));
    EXPECT_EQ(control.command("send " + system_message_hex("Maintenance tonight")), "ok 1\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.tray().tip() == "New system message"; }, 20000))
        << engine.program->output();
    EXPECT_TRUE(main.TimerRunning(TIMER_tray_blink));
    EXPECT_EQ(icon->tip, "New system message");

    box_watcher boxes;
    icon->click(tray_click::fold);
    EXPECT_EQ(boxes.boxes, (std::vector<std::string>{"Tarnell System Message|Maintenance tonight"}));
    EXPECT_TRUE(u.tray.empty());
    EXPECT_FALSE(main.TimerRunning(TIMER_tray_blink));
}

} // namespace
