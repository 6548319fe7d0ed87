// The program's dialog entry points built from widgets, and the
// computer-name lookup handed over from its worker.

#include "client2/ui/win32/main_window/computer_name_job.h"
#include "client2/ui/win32/diagnosis/dialog_diagnostic.h"
#include "client2/ui/win32/app/main_dialogs_widgets.h"

#include "client2/shared/ipc_types.h"
#include "client2/shared/remote_test_rec.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/link/ui_ipc_dispatch.h"

#include "support/log_capture.h"
#include "support/recording_main_dialogs.h"
#include "support/ui_fixture.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

TEST(main_dialogs_widgets, each_entry_logs_once_and_answers_cancel)
{
    log_capture logs;
    ui_fixture f;
    main_dialogs_widgets d(f.u);
    recording_main_window_ops main;
    EXPECT_EQ(d.browser_login(main), dlg_cancel);
    EXPECT_EQ(d.browser_login(main), dlg_cancel);
    EXPECT_EQ(logs.count("ui: the browser login dialog is not built yet\n"), 1u);
}

TEST(main_dialogs_widgets, diagnose_runs_the_peer_test_in_the_peer_mode_of_the_window)
{
    ASSERT_TRUE(lng_parse(""));
    ui_fixture f;
    main_dialogs_widgets d(f.u);
    recording_main_window_ops main;
    // A peer that has gone: no window.
    EXPECT_EQ(d.diagnose_peer(main, "123456789"), dlg_cancel);
    EXPECT_TRUE(f.link.sent.empty());

    f.add_peer("123456789", "nick");
    uint32_t mode = 99;
    bool answered = false, closed = false;
    // The modal window starts its run when shown; the engine's answer and
    // the Exit button come from the window's own event loop.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<CDialogDiagnostic*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        mode = dlg->mode;
        if (!answered && !f.link.sent.empty()) {
            bytes report;
            remote_test_rec_write(report, remote_test_rec{0, {1}});
            bytes m(1, char(IPC_ev_remote_test));
            msg_put_string(m, report);
            msg_put_string(m, report);
            ui_ipc_dispatch(f.u, m);
            answered = true;
        } else if (answered && !dlg->busy()) {
            closed = true;
            dlg->OnExit();
        }
    });
    watch.start(20);
    d.diagnose_peer(main, "123456789");
    watch.stop();
    EXPECT_EQ(mode, uint32_t(DIAG_peer));
    EXPECT_TRUE(closed);
    ASSERT_EQ(f.link.sent.size(), 1u);
    EXPECT_EQ(f.link.sent[0], bytes("\x30\x00\x01\x09" "123456789" "\x00", 14));
    EXPECT_EQ(f.u.listener_count(), 0u);
}

TEST(computer_name_job, the_answer_comes_on_the_gui_thread_one_lookup_at_a_time)
{
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    computer_name_job job([&] {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return go; });
        return std::string("vm.example.org");
    });
    std::string got;
    int calls = 0;
    ASSERT_TRUE(job.start([&](const std::string& name) {
        got = name;
        ++calls;
    }));
    EXPECT_TRUE(job.running());
    EXPECT_FALSE(job.start([](const std::string&) {}));
    {
        std::lock_guard<std::mutex> l(m);
        go = true;
    }
    cv.notify_all();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 10000));
    EXPECT_EQ(got, "vm.example.org");
    EXPECT_FALSE(job.running());
    // A second lookup after the first.
    ASSERT_TRUE(job.start([&](const std::string&) { ++calls; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 2; }, 10000));
}

} // namespace
