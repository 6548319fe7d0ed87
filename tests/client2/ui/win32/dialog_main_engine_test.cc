// The main window against the real engine: tarnell-2 in a network
// namespace of the test's, its servers played by tarnell-testserver, and the
// window's engine link in this process on the engine's socket, carried by
// the program's own worker thread. The power button takes the engine
// online and back offline.

#include "client2/shared/ipc_types.h"
#include "client2/ui/event_loop_thread.h"
#include "client2/ui/the_ipc_peer.h"
#include "client2/ui/ui.h"
#include "client2/ui/win32/cx_button.h"
#include "client2/ui/win32/dialog_main.h"
#include "client2/ui/win32/ui_app.h"
#include "client2/ui/win32_config.h"
#include "client2/ui/win32_state.h"
#include "support/engine_pair.h"
#include "support/recording_main_dialogs.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(dialog_main_engine, the_power_button_takes_the_engine_online_and_offline)
{
    netns ns("uiwinpower");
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
    target = &main;
    ui_add_cb(u, &main);
    app.link_wait = true;
    event_loop_thread worker(u, link, cfg, "", "", post, 0);
    worker.start();

    ASSERT_TRUE(QTest::qWaitFor([&] { return link.state == IPCS_ready; }, 20000));
    app.started = true;
    main.ShowAtStart();
    ASSERT_EQ(sta.state, 2u);
    ASSERT_TRUE(sta.create_acc);

    // A first start: login, then the browser login (which the recording
    // dialogs end at once); the engine enrols with the test server.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QTest::mouseClick(main.power_button(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sta.state == STATE_online; }, 30000)) << engine.program->output();
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"browser login lock 1"}));

    QTest::mouseClick(main.power_button(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sta.state == 2; }, 20000)) << engine.program->output();

    ui_del_cb(u, &main);
    u.loop_stop = true;
    worker.join();
    target = nullptr;
}

} // namespace
