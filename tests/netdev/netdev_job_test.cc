// The adapter job queue on a loop of the test's own, with operations that
// record instead of changing adapters.

#include "netdev/ipv6_stack_job.h"

#include "common/log.h"
#include "events/evl.h"
#include "platform/worker_thread.h"
#include "support/log_capture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Replaces the operations that would change adapters. Each override notes its call as text and
// gives back a result known beforehand, so a test can follow both the order of calls and the way a
// result travels to the report or the caller.
class recording_ops : public netdev_job_ops {
public:
    bool add_tapdev(const std::string& name) override { return note("add_tapdev " + name, true); }
    bool set_tapdev(const std::string& name, bool up) override
    {
        return note("set_tapdev " + name + (up ? " up" : " down"), true);
    }
    // The one operation here whose result is fixed at false, so a failure can be seen coming back.
    bool del_tapdev(const std::string& name) override { return note("del_tapdev " + name, false); }
    bool add_bridge(const std::string& name, const std::string& conn, std::string& bridge) override
    {
        // The bridge's name is an output. A queued job hands it to on_add_bridge, while a direct
        // call leaves it in the caller's string.
        bridge = "tnlbr0";
        return note("add_bridge " + name + " " + conn, true);
    }
    bool del_bridge(const std::string& name, const std::string& bridge) override
    {
        return note("del_bridge " + name + " " + bridge, true);
    }
    // The result is bind itself: binding succeeds and unbinding fails. The flag is not in the
    // noted text.
    bool set_netcli(const std::string& name, bool bind) override { return note("set_netcli " + name, bind); }
    bool load_ipv6_stack() override { return note("load_ipv6_stack", true); }
    // While refuse is above 0, a start is turned down with an error number and fn does not run.
    // With refuse at 1, the first start gives EAGAIN and the second reaches the worker.
    int start_thread(worker_thread& w, std::function<void()> fn) override
    {
        if (refuse > 0) {
            --refuse;
            return EAGAIN;
        }
        return w.start(std::move(fn));
    }

    // Returns a copy taken under the lock, because a worker may be appending at the same moment.
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> l(m_);
        return calls_;
    }
    int refuse = 0;

private:
    // Runs on a worker thread for a queued job and on the caller's thread for a direct one, hence
    // the lock around the list.
    bool note(const std::string& call, bool result)
    {
        std::lock_guard<std::mutex> l(m_);
        calls_.push_back(call);
        return result;
    }
    mutable std::mutex m_;
    std::vector<std::string> calls_;
};

// Logs each report, so the log shows it against the job lines.
struct reports : netdev_cb {
    void on_add_tapdev(const std::string& name, bool ok) override { note("on_add_tapdev " + name, ok); }
    void on_set_tapdev(const std::string& name, bool up, bool ok) override
    {
        note("on_set_tapdev " + name + (up ? " up" : " down"), ok);
    }
    void on_del_tapdev(const std::string& name, bool ok) override { note("on_del_tapdev " + name, ok); }
    void on_add_bridge(const std::string& name, bool ok, const std::string& bridge) override
    {
        note("on_add_bridge " + name + " " + bridge, ok);
    }
    void on_set_netcli(const std::string& name, bool bind, bool ok) override
    {
        note("on_set_netcli " + name + (bind ? " bind" : " unbind"), ok);
    }
    void on_load_ipv6_stack(bool ok) override { note("on_load_ipv6_stack", ok); }

    // Reports come on the test's own thread, either while drain runs the loop or from within the
    // queueing call when a thread is refused. So got needs no lock, unlike the list in
    // recording_ops.
    void note(const std::string& what, bool ok)
    {
        got.push_back(what + (ok ? " ok" : " failed"));
        log_printf("test: %s\n", got.back().c_str());
    }
    std::vector<std::string> got;
};

// The operations and the busy state belong to the queue as a whole, not to a loop object. A test
// therefore has to leave the queue idle and without its operations, or the next test would start
// with a job or a pointer of this one.
class netdev_job_queue_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loop.init());
        netdev_job_set_ops(&ops);
    }
    void TearDown() override
    {
        // Waiting comes first: a running job still uses ops and cb, which are members of the
        // fixture and go away after TearDown.
        drain();
        netdev_job_set_ops(nullptr);
    }
    // A finished job is handled on the loop, which then starts the next one, so the queue advances
    // only if somebody runs the loop. The deadline turns a stuck job into a failed check instead
    // of a test that hangs.
    void drain()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (tapdev_task_busy() && std::chrono::steady_clock::now() < deadline)
            loop.run_once(50);
        EXPECT_FALSE(tapdev_task_busy());
    }
    // The log lines that start with "tap: job" or "test:", in order.
    static std::vector<std::string> job_lines(const log_capture& log)
    {
        std::vector<std::string> out;
        // rfind with position 0 can match at the very start only, which makes it a prefix test.
        for (auto& w : log.writes())
            if (w.rfind("tap: job", 0) == 0 || w.rfind("test:", 0) == 0)
                out.push_back(w);
        return out;
    }

    evl loop;
    recording_ops ops;
    reports cb;
};

} // namespace

TEST_F(netdev_job_queue_test, jobs_run_one_at_a_time_in_order_and_report_on_the_loop)
{
    log_capture log;
    // A marker: a queued job must leave this string alone, since the bridge's name is not known
    // until the job has run.
    std::string bridge = "in";
    // With a callback the returned false says nothing about the outcome. This job succeeds, as its
    // report shows later.
    EXPECT_FALSE(netdev_job_add_tapdev(loop, "Tarnell", &cb));
    EXPECT_FALSE(netdev_job_add_bridge(loop, "Tarnell", "lan0", bridge, &cb));
    EXPECT_FALSE(netdev_job_load_ipv6_stack(loop, &cb));
    EXPECT_TRUE(tapdev_task_busy());
    EXPECT_TRUE(cb.got.empty()) << "reports come from the loop";
    EXPECT_EQ(bridge, "in");
    drain();

    EXPECT_EQ(ops.calls(), (std::vector<std::string>{"add_tapdev Tarnell", "add_bridge Tarnell lan0", "load_ipv6_stack"}));
    EXPECT_EQ(cb.got, (std::vector<std::string>{"on_add_tapdev Tarnell ok", "on_add_bridge Tarnell tnlbr0 ok",
                                               "on_load_ipv6_stack ok"}));
    // The first worker says it started while the loop thread is still
    // queueing the others, so its line may fall anywhere between its start
    // and its end; the order of everything else is fixed.
    auto lines = job_lines(log);
    const std::string first_started = "tap: job [Tarnell, JOB_add_tapdev, 0] thread started\n";
    auto started = std::find(lines.begin(), lines.end(), first_started);
    ASSERT_NE(started, lines.end());
    // The line about starting the thread is written before the worker exists, so the worker's own
    // line cannot be the first.
    EXPECT_GT(started - lines.begin(), 0);
    // Taking out the one line whose place varies leaves thirteen that can be compared exactly. The
    // later jobs are started from the loop after all queueing is over, so their lines have fixed
    // places.
    lines.erase(started);
    EXPECT_EQ(lines, (std::vector<std::string>{
                                  "tap: job [Tarnell, JOB_add_tapdev, 0] start thread ..\n",
                                  "tap: job [Tarnell, JOB_add_bridge, 0] queued\n",
                                  "tap: job [, JOB_load_ipv6_stack, 0] queued\n",
                                  "tap: job [Tarnell, JOB_add_tapdev, 0] done, result: success\n",
                                  "test: on_add_tapdev Tarnell ok\n",
                                  "tap: job [Tarnell, JOB_add_bridge, 0] start thread ..\n",
                                  "tap: job [Tarnell, JOB_add_bridge, 0] thread started\n",
                                  "tap: job [Tarnell, JOB_add_bridge, 0] done, result: success\n",
                                  "test: on_add_bridge Tarnell tnlbr0 ok\n",
                                  "tap: job [, JOB_load_ipv6_stack, 0] start thread ..\n",
                                  "tap: job [, JOB_load_ipv6_stack, 0] thread started\n",
                                  "tap: job [, JOB_load_ipv6_stack, 0] done, result: success\n",
                                  "test: on_load_ipv6_stack ok\n",
                              }));
}

TEST_F(netdev_job_queue_test, without_a_callback_the_operation_runs_at_once)
{
    log_capture log;
    // With no callback the return value is the operation's own result, so del_tapdev gives the
    // false that recording_ops returns for it.
    EXPECT_TRUE(netdev_job_set_tapdev(loop, "Tarnell", true, nullptr));
    EXPECT_FALSE(netdev_job_del_tapdev(loop, "Tarnell", nullptr));
    std::string bridge;
    EXPECT_TRUE(netdev_job_add_bridge(loop, "Tarnell", "lan0", bridge, nullptr));
    EXPECT_EQ(bridge, "tnlbr0");
    EXPECT_FALSE(tapdev_task_busy());
    EXPECT_EQ(ops.calls().size(), 3u);
    // Direct calls go round the queue altogether: no job line is logged and the queue is not busy
    // afterwards.
    EXPECT_TRUE(job_lines(log).empty());
}

TEST_F(netdev_job_queue_test, a_refused_thread_fails_its_job_and_the_queue_goes_on)
{
    // One refusal is enough for the first job; the second one finds refuse at 0 again and gets its
    // thread.
    ops.refuse = 1;
    EXPECT_FALSE(netdev_job_set_tapdev(loop, "Tarnell", true, &cb));
    // The report came at once, and the queue is free again.
    EXPECT_EQ(cb.got, (std::vector<std::string>{"on_set_tapdev Tarnell up failed"}));
    // A job can also be filled in by hand. For JOB_set_netcli, flag 1 arrives as bind, which shows
    // in the report's text.
    netdev_job j;
    j.cb = &cb;
    j.op = JOB_set_netcli;
    j.name = "Tarnell";
    j.flag = 1;
    // Here true means that the job was taken, whereas the netdev_job_ functions with a callback
    // return false for a queued job.
    EXPECT_TRUE(netdev_job_queue(loop, j));
    drain();
    EXPECT_EQ(cb.got.back(), "on_set_netcli Tarnell bind ok");
    // set_tapdev is missing from the list: a job whose thread was refused does not reach its
    // operation.
    EXPECT_EQ(ops.calls(), (std::vector<std::string>{"set_netcli Tarnell"}));
}

TEST_F(netdev_job_queue_test, bad_jobs_are_logged_and_report_nothing)
{
    log_capture log;
    netdev_job unknown;
    unknown.cb = &cb;
    // 42 is no known operation. The job is accepted and goes through the queue, ends as a failure
    // in the log, and calls neither an operation nor the callback.
    unknown.op = 42;
    unknown.name = "x";
    netdev_job silent;
    silent.op = JOB_add_tapdev;
    silent.name = "y";
    EXPECT_TRUE(netdev_job_queue(loop, unknown));
    // A missing callback makes this call return false and is logged, but add_tapdev still runs, as
    // the recorded calls show. There is just nobody to report to.
    EXPECT_FALSE(netdev_job_queue(loop, silent));
    drain();
    EXPECT_TRUE(cb.got.empty());
    EXPECT_TRUE(log.contains("tap: job [x, ?!, 0] done, result: failure\n")) << log.text();
    EXPECT_TRUE(log.contains("(job->op, false)"));
    EXPECT_TRUE(log.contains("job.cb"));
    EXPECT_EQ(ops.calls(), (std::vector<std::string>{"add_tapdev y"}));
    EXPECT_STREQ(netdev_job_name(JOB_load_ipv6_stack), "JOB_load_ipv6_stack");
    // JOB_unknown has a name of its own. The "?!" in the log line above is for numbers outside the
    // known ones, such as 42.
    EXPECT_STREQ(netdev_job_name(JOB_unknown), "JOB_unknown");
}
