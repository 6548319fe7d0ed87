// The program's dialog entry points before the dialogs exist, and the
// computer-name lookup handed over from its worker.

#include "client2/ui/win32/computer_name_job.h"
#include "client2/ui/win32/main_dialogs_absent.h"

#include "support/log_capture.h"
#include "support/recording_main_dialogs.h"
#include "support/ui_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

TEST(main_dialogs_absent, each_entry_logs_once_and_answers_cancel)
{
    log_capture logs;
    ui_fixture f;
    main_dialogs_absent d(f.u);
    recording_main_window_ops main;
    std::string pass = "kept";
    EXPECT_EQ(d.enter_login_password(main, pass), dlg_cancel);
    EXPECT_EQ(d.enter_login_password(main, pass), dlg_cancel);
    EXPECT_EQ(pass, "kept");
    EXPECT_EQ(d.browser_login(main), dlg_cancel);
    EXPECT_EQ(d.open_peer_window(main, "123456789"), nullptr);
    EXPECT_EQ(logs.count("ui: the enter login password dialog is not built yet\n"), 1u);
    EXPECT_EQ(logs.count("ui: the browser login dialog is not built yet\n"), 1u);
    EXPECT_EQ(logs.count("ui: the peer properties dialog is not built yet\n"), 1u);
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
