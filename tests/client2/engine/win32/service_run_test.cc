#include "client2/engine/win32/service_run.h"

#include <functional>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/notify_socket.h"

namespace {

struct run_fake_service : service, power_cb {
    const char* name() override { return "Tarnell2Svc"; }
    const char* display_name() override { return "Tarnell Tunneling Engine"; }
    bool init(bool as_service) override
    {
        calls.push_back(as_service ? "init(service)" : "init(foreground)");
        if (on_init)
            on_init();
        return init_ok;
    }
    bool poll() override
    {
        ++polls;
        if (on_poll)
            on_poll(polls);
        return polls < poll_limit;
    }
    void cleanup() override { calls.push_back("cleanup"); }
    void power_suspend() override {}
    void power_resume() override {}

    std::vector<std::string> calls;
    bool init_ok = true;
    int polls = 0;
    int poll_limit = 1000;
    std::function<void()> on_init;
    std::function<void(int)> on_poll;
};

int run(run_fake_service& svc, std::vector<const char*> args)
{
    args.insert(args.begin(), "tarnell-2");
    return service_run(int(args.size()), const_cast<char**>(args.data()), svc, svc);
}

} // namespace

TEST(service_run, switches_and_their_exit_codes)
{
    log_capture cap;
    const struct {
        std::vector<const char*> args;
        int code;
    } cases[] = {
        {{}, 1}, {{"s"}, 2}, {{"-x"}, 2}, {{"-S"}, 2}, {{"--s"}, 2}, {{"-"}, 2},
    };
    for (auto& c : cases) {
        run_fake_service svc;
        EXPECT_EQ(run(svc, c.args), c.code) << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_TRUE(svc.calls.empty());
    }
}

TEST(service_run, foreground_runs_until_poll_ends_then_cleans_up)
{
    log_capture cap;
    run_fake_service svc;
    svc.poll_limit = 3;
    EXPECT_EQ(run(svc, {"-a"}), 0);
    EXPECT_EQ(svc.polls, 3);
    EXPECT_EQ(svc.calls, (std::vector<std::string>{"init(foreground)", "cleanup"}));
    EXPECT_TRUE(cap.contains("app: running ..\n"));
    EXPECT_TRUE(cap.contains("app: exiting ..\n"));

    // A failed start is exit code 2, and nothing is cleaned up.
    run_fake_service failing;
    failing.init_ok = false;
    EXPECT_EQ(run(failing, {"-a"}), 2);
    EXPECT_EQ(failing.calls, std::vector<std::string>{"init(foreground)"});
    EXPECT_EQ(failing.polls, 0);
}

TEST(service_run, without_a_service_manager_the_service_switch_does_nothing)
{
    log_capture cap;
    unsetenv("NOTIFY_SOCKET");
    run_fake_service svc;
    EXPECT_EQ(run(svc, {"-s"}), 0);
    EXPECT_TRUE(svc.calls.empty());
    EXPECT_EQ(cap.text(), "svc: exiting ..\n");
}

TEST(service_run, service_reports_ready_and_stops_on_the_stop_control)
{
    log_capture cap;
    notify_socket notify;
    ASSERT_TRUE(notify.ok());
    run_fake_service svc;
    svc.on_poll = [](int n) {
        if (n == 2)
            service_ctrl_handler(SERVICE_CONTROL_STOP);
    };
    EXPECT_EQ(run(svc, {"-s", "ignored"}), 0);
    EXPECT_EQ(notify.next(), "STATUS=starting");
    EXPECT_EQ(notify.next(), "READY=1\nSTATUS=running");
    EXPECT_EQ(notify.next(), "STOPPING=1\nSTATUS=stopping");
    EXPECT_EQ(notify.next(), "STATUS=stopped");
    // The turn in which the stop arrived ends; no further turn begins.
    EXPECT_EQ(svc.polls, 2);
    EXPECT_EQ(svc.calls, (std::vector<std::string>{"init(service)", "cleanup"}));
    EXPECT_EQ(cap.text(), "svc: entering START_PENDING mode ..\n"
                          "svc: entering RUNNING mode ..\n"
                          "svc: entered RUNNING mode\n"
                          "svc: control command 1\n"
                          "svc: entering STOP_PENDING mode ..\n"
                          "svc: entering STOPPED mode\n"
                          "svc: exiting ..\n");
}

// A stop that arrives while the engine starts (a long adapter reinstall
// reports RUNNING early) must not be lost when the start ends.
TEST(service_run, stop_during_the_start_is_honoured_after_it)
{
    log_capture cap;
    notify_socket notify;
    run_fake_service svc;
    svc.on_init = [] {
        service_report_running();
        service_ctrl_handler(SERVICE_CONTROL_SHUTDOWN);
        // Reporting RUNNING again cannot undo the stop.
        service_report_running();
    };
    EXPECT_EQ(run(svc, {"-s"}), 0);
    EXPECT_EQ(svc.polls, 0);
    EXPECT_EQ(svc.calls, (std::vector<std::string>{"init(service)", "cleanup"}));
    EXPECT_EQ(notify.next(), "STATUS=starting");
    EXPECT_EQ(notify.next(), "READY=1\nSTATUS=running");
    EXPECT_EQ(notify.next(), "STOPPING=1\nSTATUS=stopping");
    EXPECT_EQ(notify.next(), "STATUS=stopped");
    EXPECT_EQ(notify.next(100), "");
}

TEST(service_run, service_whose_start_fails_stops_without_cleanup)
{
    log_capture cap;
    notify_socket notify;
    run_fake_service svc;
    svc.init_ok = false;
    EXPECT_EQ(run(svc, {"-s"}), 0);
    EXPECT_EQ(svc.calls, std::vector<std::string>{"init(service)"});
    EXPECT_EQ(notify.next(), "STATUS=starting");
    EXPECT_EQ(notify.next(), "STATUS=stopped");

    // An engine whose turn ends the run is still shut down, or its state
    // and settings would not be saved.
    run_fake_service ending;
    ending.poll_limit = 2;
    EXPECT_EQ(run(ending, {"-s"}), 0);
    EXPECT_EQ(ending.calls, (std::vector<std::string>{"init(service)", "cleanup"}));
    // Outside a running service the handler does nothing.
    cap.clear();
    EXPECT_EQ(service_ctrl_handler(SERVICE_CONTROL_STOP), 0u);
    EXPECT_EQ(cap.text(), "");
}
