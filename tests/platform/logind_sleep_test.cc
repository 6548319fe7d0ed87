#include "platform/logind_sleep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "support/private_bus.h"

namespace {

// login1's Manager as far as the watcher uses it: Inhibit hands out the
// write end of a pipe and keeps the read end, which reports a hang-up once
// the holder has let go; PrepareForSleep is emitted on request.
struct fake_login1 {
    bus_service svc{"org.freedesktop.login1"};
    sd_bus_slot* slot = nullptr;
    std::vector<std::string> inhibits;
    std::vector<int> read_ends;

    static int inhibit(sd_bus_message* m, void* self, sd_bus_error*)
    {
        const char *what, *who, *why, *mode;
        int r = sd_bus_message_read(m, "ssss", &what, &who, &why, &mode);
        if (r < 0)
            return r;
        auto* f = static_cast<fake_login1*>(self);
        f->inhibits.push_back(std::string(what) + "|" + who + "|" + why + "|" + mode);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return -errno;
        f->read_ends.push_back(fds[0]);
        r = sd_bus_reply_method_return(m, "h", fds[1]);
        close(fds[1]);
        return r;
    }

    fake_login1()
    {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, 0),
            SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
            SD_BUS_VTABLE_END,
        };
        if (svc.ok())
            sd_bus_add_object_vtable(svc.bus(), &slot, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                     vtable, this);
        svc.start();
    }
    ~fake_login1()
    {
        svc.run([&](sd_bus*) { sd_bus_slot_unref(slot); });
        for (int fd : read_ends)
            close(fd);
    }

    void emit(bool start)
    {
        svc.run([&](sd_bus* b) {
            sd_bus_emit_signal(b, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                               int(start));
        });
    }
    // Inhibitors handed out and not yet let go.
    int held()
    {
        int n = 0;
        svc.run([&](sd_bus*) {
            for (int fd : read_ends) {
                pollfd p = {fd, POLLIN, 0};
                if (poll(&p, 1, 0) == 0)
                    ++n;
            }
        });
        return n;
    }
    size_t inhibit_calls()
    {
        size_t n = 0;
        svc.run([&](sd_bus*) { n = inhibits.size(); });
        return n;
    }
};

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

    impostor.run([](sd_bus* b) {
        sd_bus_emit_signal(b, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b", 1);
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
