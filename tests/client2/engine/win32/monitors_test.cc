#include <gtest/gtest.h>
#include <poll.h>

#include "client2/engine/win32/logon_poll.h"
#include "client2/engine/win32/netmon_win32.h"
#include "client2/engine/win32/power_mon.h"
#include "support/fake_login1.h"
#include "support/log_capture.h"
#include "support/netns.h"
#include "support/private_bus.h"

namespace {

struct net_counter : netmon_cb {
    void on_ip_change() override
    {
        ++ip;
        if (delete_on_ip)
            delete_on_ip.reset();
    }
    void on_rt_change() override { ++rt; }
    int ip = 0, rt = 0;
    std::unique_ptr<netmon> delete_on_ip;
};

} // namespace

TEST(netmon, one_call_per_loop_wake_up)
{
    netns ns("netmon");
    ASSERT_TRUE(ns.ok());
    ASSERT_TRUE(ns.ip({"link", "add", "veth0", "type", "veth", "peer", "name", "veth1"}));
    ASSERT_TRUE(ns.ip({"link", "set", "veth0", "up"}));
    evl loop;
    ASSERT_TRUE(loop.init());
    net_counter cb;
    {
        netmon_win32 mon(loop);
        bool started = false;
        ns.enter([&] { started = mon.start(&cb); });
        ASSERT_TRUE(started);

        for (const char* a : {"10.67.0.1/24", "10.67.1.1/24", "10.67.2.1/24"})
            ASSERT_TRUE(ns.ip({"addr", "add", a, "dev", "veth0"}));
        loop.run_once(5000);
        EXPECT_EQ(cb.ip, 1);
        EXPECT_EQ(cb.rt, 1); // the addresses' local routes
        loop.run_once(0);
        EXPECT_EQ(cb.ip, 1);

        ASSERT_TRUE(ns.ip({"route", "add", "10.98.0.0/16", "via", "10.67.0.2"}));
        loop.run_once(5000);
        EXPECT_EQ(cb.ip, 1);
        EXPECT_EQ(cb.rt, 2);
    }

    // The engine may delete the monitor from inside its callback.
    cb.delete_on_ip = std::make_unique<netmon_win32>(loop);
    ns.enter([&] { ASSERT_TRUE(cb.delete_on_ip->start(&cb)); });
    ASSERT_TRUE(ns.ip({"addr", "add", "10.67.3.1/24", "dev", "veth0"}));
    loop.run_once(5000);
    EXPECT_EQ(cb.ip, 2);
    EXPECT_EQ(cb.rt, 2);
    EXPECT_EQ(netmon_gauge.current.load(), 0);
}

namespace {

struct power_listener : power_cb {
    void power_suspend() override
    {
        events.push_back("suspend");
        if (remove_other)
            mon->remove(remove_other);
    }
    void power_resume() override { events.push_back("resume"); }
    std::vector<std::string> events;
    power_mon* mon = nullptr;
    power_cb* remove_other = nullptr;
};

// Turns the loop until the first listener has heard `n` events.
void turn_until(evl& loop, const power_listener& l, size_t n)
{
    for (int i = 0; i < 20 && l.events.size() < n; ++i)
        loop.run_once(500);
}

} // namespace

TEST(power_mon, tells_each_listener_once_and_skips_removed_ones)
{
    log_capture cap;
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    fake_login1 login1;
    evl loop;
    ASSERT_TRUE(loop.init());
    power_mon mon(loop);
    // Set order is address order: the first removes the second while told.
    power_listener l[2];
    l[0].mon = &mon;
    EXPECT_TRUE(mon.add(&l[0]));
    EXPECT_TRUE(mon.add(&l[0]));
    EXPECT_TRUE(mon.add(&l[1]));
    EXPECT_EQ(login1.inhibit_calls(), 1u);

    login1.emit(false);
    turn_until(loop, l[0], 1);
    EXPECT_EQ(l[0].events, std::vector<std::string>{"resume"});
    EXPECT_EQ(l[1].events, std::vector<std::string>{"resume"});

    l[0].remove_other = &l[1];
    login1.emit(true);
    turn_until(loop, l[0], 2);
    EXPECT_EQ(l[0].events, (std::vector<std::string>{"resume", "suspend"}));
    EXPECT_EQ(l[1].events, std::vector<std::string>{"resume"});
    // Everyone has been told: the suspend may go on.
    EXPECT_EQ(login1.held(), 0);
    EXPECT_TRUE(cap.contains("sys: prepare for sleep, suspend\n"));
}

TEST(power_mon, without_logind_there_are_no_events)
{
    log_capture cap;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tarnell-test-bus", 1);
    evl loop;
    ASSERT_TRUE(loop.init());
    power_mon mon(loop);
    power_listener l;
    EXPECT_TRUE(mon.add(&l));
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_TRUE(cap.contains("sys: no power events: ")) << cap.text();
}

namespace {

struct session_source {
    static bool answer(bool& any, int& err)
    {
        ++calls;
        any = logged_on;
        err = error;
        return logind && error == 0;
    }
    static inline bool logged_on = true, logind = true;
    static inline int error = 0, calls = 0;
};

struct logon_listener : logon_events_cb {
    void on_logon_event(bool logged_on) override { events.push_back(logged_on); }
    std::vector<bool> events;
};

} // namespace

TEST(logon_poll, reports_changes_and_forced_polls)
{
    log_capture cap;
    logon_poll poll(session_source::answer);
    logon_listener l;
    poll.set_cb(&l);
    const struct {
        bool logind, logged_on;
        int error;
        bool force;
        const char* log; // "" for silence
    } steps[] = {
        {true, true, 0, false, ""},
        {true, false, 0, false, "lge: got logon event: [logoff], force: [no]\n"},
        {true, false, 0, false, ""},
        {true, false, 0, true, "lge: got logon event: [logoff], force: [yes]\n"},
        {true, true, 5, false, "lge: sd_get_sessions, error 5\n"},
        // Without logind everyone counts as logged on, without complaint.
        {false, false, 0, false, "lge: got logon event: [logon], force: [no]\n"},
        {false, false, 0, false, ""},
    };
    std::vector<bool> want;
    for (auto& s : steps) {
        cap.clear();
        session_source::logind = s.logind;
        session_source::logged_on = s.logged_on;
        session_source::error = s.error;
        poll.poll(s.force);
        EXPECT_EQ(cap.text(), s.log);
        if (*s.log && s.error == 0)
            want.push_back(!s.logind || s.logged_on);
    }
    EXPECT_EQ(l.events, want);
}

// The engine's poller: it makes the engine the receiver from a remembered
// "logged on", polls on its timer only while the engine is online, and
// leaves no receiver behind.
TEST(logon_poll, the_engines_poller_polls_only_while_online)
{
    log_capture cap;
    int64_t now = 1000;
    evl loop(evl_clock{[&] { return now; }, nullptr});
    ASSERT_TRUE(loop.init());
    logon_poll poll(session_source::answer);
    poll.set_last(false);
    logon_listener l;
    bool online = false;
    session_source::logind = true;
    session_source::logged_on = false;
    session_source::error = 0;
    session_source::calls = 0;
    {
        logon_event_poll_cb poller(&l, [&] { return online; }, poll, loop);
        now += logon_event_poll_cb::interval_ms;
        loop.run_once(0);
        EXPECT_EQ(session_source::calls, 0);
        online = true;
        now += logon_event_poll_cb::interval_ms;
        loop.run_once(0);
        EXPECT_EQ(session_source::calls, 1);
        EXPECT_EQ(l.events, std::vector<bool>{false});
    }
    poll.poll(true);
    EXPECT_EQ(l.events, std::vector<bool>{false});
}
