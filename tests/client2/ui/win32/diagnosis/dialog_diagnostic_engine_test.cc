// The server connection test in the self-diagnosis window, end to end: the
// engine program in a namespace of the test's, logging in to
// tarnell-testserver, and the engine link, the `ui` and the window in this
// process. The test's thread turns the link's loop and plays the GUI thread.

#include "client2/ui/win32/diagnosis/dialog_diagnostic.h"

#include "client2/ui/diag_fake_tests.h"
#include "client2/ui/link_fixture.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/link/the_ipc_peer.h"
#include "client2/ui/win32/diagnosis/dt_server_connection.h"
#include "diag_spy.h"
#include "support/child_process.h"
#include "support/engine_pair.h"
#include "support/engine_program.h"
#include "support/engine_socket.h"
#include "support/test_paths.h"
#include "support/testserver_control.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {

// Members are destroyed in reverse order, so the engine goes before the server, and both before
// the namespace they were started in.
struct diag_engine : ::testing::Test, link_fixture {
    netns ns{"uidiag"};
    std::unique_ptr<child_process> server;
    std::unique_ptr<child_process> engine;
    testserver_control control;
    std::unique_ptr<CDialogDiagnostic> dlg;
    std::unique_ptr<diag_spy> watch;
    scripted_test* after = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(lng_parse(""));
        ASSERT_TRUE(ns.ok());
        std::string cfg_dir = dir.path() + "/cfg";
        std::filesystem::create_directories(cfg_dir);
        // The server starts first because the engine's set-up depends on it: its public key goes
        // into the engine's config folder, and its port is known only from its output.
        server = std::make_unique<child_process>(ns.exec({test_paths::testserver, "--server-key",
                                                          dir.path() + "/server.key", "--server-pub",
                                                          cfg_dir + "/t2-server.key", "--control",
                                                          dir.file("control")}));
        ASSERT_TRUE(server->wait_for("tsv: ready\n")) << server->output();
        long port = number_after(server->output(), "tsv: native port ");
        ASSERT_GT(port, 0);
        ASSERT_TRUE(control.connect(dir.file("control")));
        // The loopback address reaches the server because both programs run in the same namespace.
        temp_dir::write(cfg_dir + "/t2-engine.cfg", "Conn.LbMask 0\nConn.Mask 1\nConn.SrvAddr 127.0.0.1\nConn.SrvPort " +
                                                        std::to_string(port) + "\n");
        engine = engine_program_start(test_paths::tarnell_2, ns, dir.path(), cfg_dir);
        ASSERT_TRUE(engine->wait_for(engine_running_line)) << engine->output();
        const std::string path = engine_socket(dir.path());
        cfg.ipc_pipe = std::u16string(path.begin(), path.end());
        ASSERT_EQ(ipc_init(link, cfg), 0);
        // A ready link is not enough: the first status must have come too, or the state checked
        // next would be unset.
        ASSERT_TRUE(run_until([&] { return link.state == IPCS_ready && sta.status != 0; }, 20)) << engine->output();
        // 17 is the state the online test expects at its end, so each test has to begin from
        // another one.
        ASSERT_NE(sta.state, 17u);
    }
    void TearDown() override
    {
        // The window goes while `watch` still exists, since its connection test holds a raw
        // pointer to it.
        dlg.reset();
        link.detach();
        if (engine)
            engine->terminate();
    }

    // The window with the server connection test, watched, and one test
    // after it.
    void open_window(uint32_t settle_ms)
    {
        dlg = std::make_unique<CDialogDiagnostic>(u, nullptr, false);
        // Without these pauses the run's length depends on the connection itself and on
        // `settle_ms`.
        dlg->run().progress_pause_ms = 0;
        dlg->run().finish_pause_ms = 0;
        // The spy wraps the window, so it is made after the window and before the test that
        // reports through it.
        watch = std::make_unique<diag_spy>(*dlg);
        dlg->AddTest(std::make_unique<DTServerConnection>(watch.get(), u, dlg->clock(), settle_ms));
        // This test reports straight to the window, so `watch` counts the connection test's
        // reports alone.
        auto t = std::make_unique<scripted_test>(dlg.get(), "after", DIAG_green);
        // The window takes ownership on the next line; the raw pointer stays usable only as long
        // as the window does.
        after = t.get();
        dlg->AddTest(std::move(t));
        dlg->Create();
        dlg->OnStart();
    }
    // Turns the link's loop and the window's events until `done` holds.
    bool pump_until(const std::function<bool()>& done, int seconds = 30)
    {
        // Window events are processed before each check of `done`, so one wait drives both the
        // link's loop and Qt's on this thread.
        return run_until(
            [&] {
                QCoreApplication::processEvents();
                return done();
            },
            seconds);
    }
};

} // namespace

TEST_F(diag_engine, an_offline_engine_goes_online_and_the_test_ends_green)
{
    open_window(300);
    ASSERT_TRUE(pump_until([&] { return !dlg->busy(); })) << engine->output();
    EXPECT_EQ(watch->finishes, 1);
    EXPECT_EQ(watch->info, "OK");
    EXPECT_EQ(watch->results, (std::vector<uint32_t>{DIAG_green}));
    size_t connecting = watch->index_of("connecting...");
    size_t ready = watch->index_of("ready");
    ASSERT_NE(connecting, std::string::npos);
    ASSERT_NE(ready, std::string::npos);
    EXPECT_LT(connecting, ready);
    // The search starts at "ready", so an earlier "Connected..." cannot match; the text must be
    // the very next progress report.
    EXPECT_EQ(watch->index_of("Connected...", ready), ready + 1);
    EXPECT_EQ(sta.state, 17u);
    EXPECT_EQ(after->runs, 1);
    EXPECT_EQ(dlg->list()->rowCount(), 2);

    // Online already, a second run ends GREEN at once.
    watch->progress.clear();
    // Only the progress list was cleared, so `finishes` goes on from 1 to 2. Nothing is pumped
    // before the checks: the whole second run must end inside OnStart.
    dlg->OnStart();
    EXPECT_FALSE(dlg->busy());
    EXPECT_EQ(watch->finishes, 2);
    EXPECT_EQ(watch->progress, (std::vector<std::string>{"Checking state"}));
}

TEST_F(diag_engine, a_refused_login_ends_red_and_stops_the_run)
{
    // The server refuses the engine's enrolment: the engine stops trying.
    ASSERT_NE(control.command("script on 3 reply 0307").find("ok"), std::string::npos);
    // The refusal is scripted before the window opens, so it is in place when the run starts the
    // login.
    open_window(300);
    ASSERT_TRUE(pump_until([&] { return !dlg->busy(); })) << engine->output();
    EXPECT_EQ(watch->finishes, 1);
    EXPECT_EQ(watch->info, "Failed to connect");
    EXPECT_EQ(watch->results, (std::vector<uint32_t>{DIAG_red}));
    EXPECT_EQ(watch->details, "Cannot attach client, type: Error message from server (return code: 7)");
    EXPECT_EQ(sta.state, 1u);
    // A red end stops the run: the second test never starts and gets no row, which leaves one row
    // in the list.
    EXPECT_EQ(after->runs, 0);
    EXPECT_EQ(dlg->list()->rowCount(), 1);
    EXPECT_TRUE(dlg->list()->is_link(0, 3));
    // The Summary names the test the run did not reach.
    const std::string report = dlg->run().report();
    EXPECT_NE(report.find("Test name: after\t\tResult: [not run] -> \n"), std::string::npos) << report;
}

TEST_F(diag_engine, the_engine_killed_while_the_test_waits)
{
    // The settle time of 60 s outlasts the 30 s that pump_until waits, so the test is still
    // running when the engine is killed.
    open_window(60000);
    ASSERT_TRUE(pump_until([&] { return watch->index_of("Connected...") != std::string::npos; })) << engine->output();
    ASSERT_TRUE(dlg->busy());
    // SIGKILL cannot be caught, so the engine gets no chance to say goodbye and the link has to
    // notice the loss by itself.
    kill(engine->pid(), SIGKILL);
    ASSERT_TRUE(pump_until([&] { return !dlg->busy(); }));
    // One more turn: nothing further reaches the finished test.
    pump_until([] { return false; }, 1);
    EXPECT_EQ(watch->finishes, 1);
    EXPECT_EQ(watch->info, "Failed to connect");
    EXPECT_EQ(watch->details, "Tarnell has lost the connection to the engine.");
    EXPECT_EQ(after->runs, 0);
    // The window can close now because the run has ended; a busy one refuses.
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
}
