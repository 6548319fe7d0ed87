#pragma once

// Test helper: logind's Manager on a private bus (support/private_bus.h) as
// far as the power watcher and the user-interface launch use it. Inhibit
// hands out the write end of a pipe and keeps the read end, which reports a
// hang-up once the holder has let go; PrepareForSleep is emitted on request;
// ListSessions lists the sessions added, each a Session object with the
// properties that describe it.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <vector>

#include "support/private_bus.h"

struct fake_session {
    std::string id;
    uint32_t uid = 0;
    std::string user;
    std::string seat;
    std::string type;
    std::string state;
    std::string cls = "user";
    std::string display;
    uint32_t leader = 0;
    std::string path;
    sd_bus_slot* slot = nullptr;
};

struct fake_login1 {
    bus_service svc{"org.freedesktop.login1"};
    sd_bus_slot* slot = nullptr;
    std::deque<fake_session> sessions;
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

    static int list_sessions(sd_bus_message* m, void* self, sd_bus_error*)
    {
        auto* f = static_cast<fake_login1*>(self);
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(m, &reply);
        if (r >= 0)
            r = sd_bus_message_open_container(reply, 'a', "(susso)");
        for (auto& s : f->sessions)
            if (r >= 0)
                r = sd_bus_message_append(reply, "(susso)", s.id.c_str(), s.uid, s.user.c_str(), s.seat.c_str(),
                                          s.path.c_str());
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
        if (r >= 0)
            r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    static int session_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                                void* session, sd_bus_error*)
    {
        auto* s = static_cast<fake_session*>(session);
        if (strcmp(property, "Leader") == 0)
            return sd_bus_message_append(reply, "u", s->leader);
        if (strcmp(property, "User") == 0)
            return sd_bus_message_append(reply, "(uo)", s->uid, "/org/freedesktop/login1/user/_1");
        const std::string& v = strcmp(property, "Id") == 0      ? s->id
                               : strcmp(property, "Name") == 0  ? s->user
                               : strcmp(property, "Type") == 0  ? s->type
                               : strcmp(property, "State") == 0 ? s->state
                               : strcmp(property, "Class") == 0 ? s->cls
                                                                : s->display;
        return sd_bus_message_append(reply, "s", v.c_str());
    }

    // Adds a session; its object path is logind's escaped form of its id.
    void add_session(const fake_session& session)
    {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Id", "s", session_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("User", "(uo)", session_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("Name", "s", session_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("Display", "s", session_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("Type", "s", session_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("Class", "s", session_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("Leader", "u", session_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("State", "s", session_property, 0, 0),
            SD_BUS_VTABLE_END,
        };
        svc.run([&](sd_bus* b) {
            sessions.push_back(session);
            fake_session& s = sessions.back();
            char* path = nullptr;
            if (sd_bus_path_encode("/org/freedesktop/login1/session", s.id.c_str(), &path) < 0)
                return;
            s.path = path;
            free(path);
            sd_bus_add_object_vtable(b, &s.slot, s.path.c_str(), "org.freedesktop.login1.Session", vtable, &s);
        });
    }

    fake_login1()
    {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, 0),
            SD_BUS_METHOD("ListSessions", "", "a(susso)", list_sessions, 0),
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
        svc.run([&](sd_bus*) {
            sd_bus_slot_unref(slot);
            for (auto& s : sessions)
                sd_bus_slot_unref(s.slot);
        });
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
