// The main window against the real engine: tarnell-2 in a network
// namespace of the test's, its servers played by tarnell-testserver, and the
// window's engine link in this process on the engine's socket, carried by
// the program's own worker thread. The power button takes the engine
// online and back offline.

#include "client2/shared/ipc_types.h"
#include "client2/ui/win32/controls/cx_button.h"
#include "support/engine_pair.h"
#include "support/engine_socket.h"
#include "support/linked_main_window.h"
#include "support/test_paths.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(dialog_main_engine, the_power_button_takes_the_engine_online_and_offline)
{
    netns ns("uiwinpower");
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    engine_box engine(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port);
    ASSERT_TRUE(engine.start()) << engine.program->output();

    linked_main_window w(engine_socket(engine.root.path()));
    win32_state& sta = w.sta;
    CDialogMain& main = w.open();
    ASSERT_TRUE(w.ready());
    main.ShowAtStart();
    ASSERT_EQ(sta.state, 2u);
    ASSERT_TRUE(sta.create_acc);

    // A first start: login, then the browser login (which the recording
    // dialogs end at once); the engine enrols with the test server.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QTest::mouseClick(main.power_button(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sta.state == STATE_online; }, 30000)) << engine.program->output();
    EXPECT_EQ(w.recorded.calls, (std::vector<std::string>{"browser login lock 1"}));

    QTest::mouseClick(main.power_button(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sta.state == 2; }, 20000)) << engine.program->output();
}

} // namespace
