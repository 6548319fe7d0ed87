#pragma once

// Test helper: a desktop notification server on a private bus
// (support/private_bus.h). Notify records each notification as
// "<app>|<summary>|<body>|<actions joined by ,>|<timeout>" and answers with
// ids from 1; CloseNotification records "close <id>". The test invokes a
// notification's action with invoke(). Header only; link test_support.

#include <cstring>
#include <mutex>
#include <string>
#include <systemd/sd-bus.h>
#include <vector>

#include "support/private_bus.h"

struct fake_notifications {
    bus_service svc{"org.freedesktop.Notifications"};
    sd_bus_slot* slot = nullptr;

    // What the server was asked, in order.
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }

    static int notify(sd_bus_message* m, void* self, sd_bus_error*)
    {
        auto* f = static_cast<fake_notifications*>(self);
        const char *app, *icon, *summary, *body;
        uint32_t replaces;
        int r = sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
        if (r < 0)
            return r;
        char** actions = nullptr;
        r = sd_bus_message_read_strv(m, &actions);
        if (r < 0)
            return r;
        std::string joined;
        for (char** a = actions; a && *a; ++a) {
            joined += (a == actions ? "" : ",") + std::string(*a);
            free(*a);
        }
        free(actions);
        r = sd_bus_message_skip(m, "a{sv}");
        int32_t timeout = 0;
        if (r >= 0)
            r = sd_bus_message_read(m, "i", &timeout);
        if (r < 0)
            return r;
        std::lock_guard<std::mutex> hold(f->lock_);
        f->calls_.push_back(std::string(app) + "|" + summary + "|" + body + "|" + joined + "|" +
                            std::to_string(timeout));
        return sd_bus_reply_method_return(m, "u", replaces ? replaces : ++f->next_id_);
    }

    static int close_notification(sd_bus_message* m, void* self, sd_bus_error*)
    {
        auto* f = static_cast<fake_notifications*>(self);
        uint32_t id = 0;
        int r = sd_bus_message_read(m, "u", &id);
        if (r < 0)
            return r;
        {
            std::lock_guard<std::mutex> hold(f->lock_);
            f->calls_.push_back("close " + std::to_string(id));
        }
        return sd_bus_reply_method_return(m, "");
    }

    bool start()
    {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("CloseNotification", "u", "", close_notification, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("ActionInvoked", "us", 0),
            SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
            SD_BUS_VTABLE_END,
        };
        if (!svc.ok())
            return false;
        int r = sd_bus_add_object_vtable(svc.bus(), &slot, "/org/freedesktop/Notifications",
                                         "org.freedesktop.Notifications", vtable, this);
        if (r < 0)
            return false;
        svc.start();
        return true;
    }

    // The user clicks the notification: its "default" action.
    void invoke(uint32_t id)
    {
        svc.run([id](sd_bus* b) {
            sd_bus_emit_signal(b, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                               "ActionInvoked", "us", id, "default");
        });
    }

    ~fake_notifications()
    {
        if (slot)
            svc.run([this](sd_bus*) { slot = sd_bus_slot_unref(slot); });
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
    uint32_t next_id_ = 0;
};
