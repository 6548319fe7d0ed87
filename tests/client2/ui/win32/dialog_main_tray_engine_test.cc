// The tray end to end: a system message that the test server sends to the
// logged-in client reaches the engine, the user interface's tray queue and
// the main window's tray icon, and a double click on the icon shows it.

#include "client2/ui/event_loop_thread.h"
#include "client2/ui/the_ipc_peer.h"
#include "client2/ui/ui.h"
#include "client2/ui/win32/cx_button.h"
#include "client2/ui/win32/dialog_main.h"
#include "client2/ui/win32/ui_app.h"
#include "client2/ui/win32_config.h"
#include "client2/ui/win32_state.h"
#include "support/box_watcher.h"
#include "support/engine_pair.h"
#include "support/recording_main_dialogs.h"
#include "support/recording_tray_icon.h"
#include "support/testserver_control.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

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
    testserver_program server(TARNELL_TESTSERVER, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    engine_box engine(TARNELL_2, ns, "127.0.0.1", server.pub, server.port);
    ASSERT_TRUE(engine.start()) << engine.program->output();

    temp_dir dir;
    win32_config cfg;
    win32_state sta;
    cfg.folder = sta.folder = dir.path();
    const std::string socket = engine.root.path() + "/run/tarnell-2/Tarnell2.Rpc";
    cfg.ipc_pipe = std::u16string(socket.begin(), socket.end());
    std::atomic<CDialogMain*> target{nullptr};
    auto post = [&target](int kind, intptr_t arg) {
        if (CDialogMain* d = target.load())
            QCoreApplication::postEvent(d, new ui_post_event(kind, arg));
    };
    the_ipc_peer link(post);
    ui u(cfg, sta, link);
    CUiApp app({}, cfg, sta, link, u);
    recording_main_dialogs dialogs;
    CDialogMain main(app, u, dialogs);
    main.OnInitDialog();
    auto icon_owned = std::make_unique<recording_tray_icon>();
    recording_tray_icon* icon = icon_owned.get();
    main.set_tray_icon(std::move(icon_owned));
    target = &main;
    ui_add_cb(u, &main);
    app.link_wait = true;
    event_loop_thread worker(u, link, cfg, "", "", post, 0);
    worker.start();

    ASSERT_TRUE(QTest::qWaitFor([&] { return link.state == IPCS_ready; }, 20000));
    main.AddTrayIcon();
    app.started = true;
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QTest::mouseClick(main.power_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sta.state == STATE_online; }, 30000)) << engine.program->output();
    ASSERT_TRUE(QTest::qWaitFor([&] { return u.tray.notifying(); }, 20000));
    main.OnClose();

    testserver_control control;
    ASSERT_TRUE(control.connect(server.ctl));
    EXPECT_EQ(control.command("send " + system_message_hex("Maintenance tonight")), "ok 1\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.tray_tip() == "New system message"; }, 20000))
        << engine.program->output();
    EXPECT_TRUE(main.TimerRunning(TIMER_tray_blink));
    EXPECT_EQ(icon->tip, "New system message");

    box_watcher boxes;
    icon->click(tray_click::fold);
    EXPECT_EQ(boxes.boxes, (std::vector<std::string>{"Tarnell System Message|Maintenance tonight"}));
    EXPECT_TRUE(u.tray.empty());
    EXPECT_FALSE(main.TimerRunning(TIMER_tray_blink));

    ui_del_cb(u, &main);
    u.loop_stop = true;
    worker.join();
    target = nullptr;
}

} // namespace
