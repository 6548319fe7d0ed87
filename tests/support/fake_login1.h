#pragma once

// Test helper: logind's Manager on a private bus (support/private_bus.h) as
// far as the power watcher uses it. Inhibit hands out the write end of a
// pipe and keeps the read end, which reports a hang-up once the holder has
// let go; PrepareForSleep is emitted on request.

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <vector>

#include "support/private_bus.h"

struct fake_login1 {
    bus_service svc{"org.freedesktop.login1"};
    sd_bus_slot* slot = nullptr;
    std::vector<std::string> inhibits;
    // Unique bus name of the last caller of Inhibit.
    std::string caller;
    std::vector<int> read_ends;

    static int inhibit(sd_bus_message* m, void* self, sd_bus_error*)
    {
        const char *what, *who, *why, *mode;
        int r = sd_bus_message_read(m, "ssss", &what, &who, &why, &mode);
        if (r < 0)
            return r;
        auto* f = static_cast<fake_login1*>(self);
        f->inhibits.push_back(std::string(what) + "|" + who + "|" + why + "|" + mode);
        const char* sender = sd_bus_message_get_sender(m);
        f->caller = sender ? sender : "";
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
