#include "platform/logind_sleep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "support/fake_login1.h"
#include "support/private_bus.h"

namespace {

// Processes the watcher's bus until `want` events have come.
std::vector<std::string> collect(logind_sleep& w, size_t want, fake_login1* f = nullptr)
{
    std::vector<std::string> seen;
    while (seen.size() < want) {
        pollfd p = {w.fd(), POLLIN, 0};
        if (poll(&p, 1, 5000) != 1)
            break;
        w.process([&](bool suspending) {
            std::string e = suspending ? "suspend" : "resume";
            // While a suspend is being handled the delay still holds it up.
            if (f)
                e += " held " + std::to_string(f->held());
            seen.push_back(e);
        });
    }
    return seen;
}

} // namespace

TEST(logind_sleep, holds_the_delay_until_the_suspend_was_handled)
{
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    fake_login1 login1;
    ASSERT_TRUE(login1.svc.ok());

    logind_sleep w;
    ASSERT_EQ(w.open("Tarnell", "tunnels close before sleep"), 0) << w.error();
    EXPECT_TRUE(w.holds_inhibitor());
    ASSERT_EQ(login1.inhibit_calls(), 1u);
    login1.svc.run([&](sd_bus*) { EXPECT_EQ(login1.inhibits[0], "sleep|Tarnell|tunnels close before sleep|delay"); });

    login1.emit(true);
    EXPECT_EQ(collect(w, 1, &login1), std::vector<std::string>{"suspend held 1"});
    EXPECT_FALSE(w.holds_inhibitor());
    EXPECT_EQ(login1.held(), 0);

    // Resume takes a new delay, for the next suspend.
    login1.emit(false);
    EXPECT_EQ(collect(w, 1, &login1), std::vector<std::string>{"resume held 1"});
    EXPECT_EQ(login1.inhibit_calls(), 2u);

    // Two signals that arrive together are handed out in order.
    login1.emit(true);
    login1.emit(false);
    EXPECT_EQ(collect(w, 2), (std::vector<std::string>{"suspend", "resume"}));
    EXPECT_TRUE(w.holds_inhibitor());
}

TEST(logind_sleep, ignores_the_signal_from_anyone_but_login1)
{
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    fake_login1 login1;
    bus_service impostor("org.example.impostor");
    ASSERT_TRUE(impostor.ok());
    logind_sleep w;
    ASSERT_EQ(w.open("Tarnell", "test"), 0) << w.error();

    std::string watcher;
    login1.svc.run([&](sd_bus*) { watcher = login1.caller; });
    ASSERT_FALSE(watcher.empty());

    impostor.run([&](sd_bus* b) {
        sd_bus_emit_signal(b, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b", 1);
        // The same signal addressed to the watcher alone passes the bus
        // daemon's match rules.
        sd_bus_message* m = nullptr;
        ASSERT_GE(sd_bus_message_new_signal(b, &m, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                            "PrepareForSleep"),
                  0);
        sd_bus_message_set_destination(m, watcher.c_str());
        sd_bus_message_append(m, "b", 1);
        EXPECT_GE(sd_bus_send(b, m, nullptr), 0);
        sd_bus_message_unref(m);
    });
    login1.emit(false);
    // Only login1's resume arrives, although the impostor's came first.
    EXPECT_EQ(collect(w, 1), std::vector<std::string>{"resume"});
}

TEST(logind_sleep, reports_without_logind)
{
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    logind_sleep w;
    // No login1 on the bus: the watcher connects, but holds no delay.
    EXPECT_EQ(w.open("Tarnell", "test"), 0);
    EXPECT_FALSE(w.holds_inhibitor());
    EXPECT_NE(w.error().find("Inhibit"), std::string::npos) << w.error();
}
