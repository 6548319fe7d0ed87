#include "platform/logind_sleep.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace {

const char* const dest = "org.freedesktop.login1";
const char* const path = "/org/freedesktop/login1";
const char* const iface = "org.freedesktop.login1.Manager";

} // namespace

logind_sleep::~logind_sleep()
{
    release_inhibitor();
    sd_bus_slot_unref(match_);
    if (bus_)
        sd_bus_flush_close_unref(bus_);
}

int logind_sleep::open(const std::string& who, const std::string& why)
{
    if (bus_)
        return 0;
    who_ = who;
    why_ = why;
    int r = sd_bus_open_system(&bus_);
    if (r < 0) {
        bus_ = nullptr;
        error_ = std::string("system bus: ") + strerror(-r);
        return -r;
    }
    // The bus daemon routes only login1's broadcasts to this match, but any
    // client may address a signal to us directly; on_prepare checks the
    // sender itself.
    r = sd_bus_match_signal(
        bus_, &match_, dest, path, iface, "PrepareForSleep",
        [](sd_bus_message* m, void* self, sd_bus_error*) { return on_prepare(m, self); }, this);
    if (r < 0) {
        error_ = std::string("PrepareForSleep: ") + strerror(-r);
        sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
        return -r;
    }
    take_inhibitor();
    return 0;
}

int logind_sleep::fd() const
{
    return bus_ ? sd_bus_get_fd(bus_) : -1;
}

int logind_sleep::take_inhibitor()
{
    if (inhibit_fd_ >= 0)
        return 0;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_, dest, path, iface, "Inhibit", &err, &reply, "ssss", "sleep", who_.c_str(),
                               why_.c_str(), "delay");
    int fd = -1;
    if (r >= 0)
        r = sd_bus_message_read(reply, "h", &fd);
    if (r >= 0) {
        // The descriptor belongs to the message; keep a copy of our own.
        inhibit_fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (inhibit_fd_ < 0)
            r = -errno;
    }
    if (r < 0)
        error_ = std::string("Inhibit: ") + (sd_bus_error_is_set(&err) ? err.name : strerror(-r));
    sd_bus_error_free(&err);
    sd_bus_message_unref(reply);
    return r < 0 ? -r : 0;
}

void logind_sleep::release_inhibitor()
{
    if (inhibit_fd_ >= 0) {
        close(inhibit_fd_);
        inhibit_fd_ = -1;
    }
}

bool logind_sleep::from_login1(sd_bus_message* m)
{
    // Asked afresh each time: logind may have been restarted under a new
    // unique name, and these signals are rare.
    const char* sender = sd_bus_message_get_sender(m);
    sd_bus_creds* creds = nullptr;
    const char* owner = nullptr;
    bool ok = sender && sd_bus_get_name_creds(bus_, dest, SD_BUS_CREDS_UNIQUE_NAME, &creds) >= 0 &&
              sd_bus_creds_get_unique_name(creds, &owner) >= 0 && owner && strcmp(owner, sender) == 0;
    sd_bus_creds_unref(creds);
    return ok;
}

int logind_sleep::on_prepare(sd_bus_message* m, void* self)
{
    auto* w = static_cast<logind_sleep*>(self);
    if (!w->from_login1(m))
        return 0;
    int start = 0;
    if (sd_bus_message_read(m, "b", &start) >= 0)
        w->pending_.push_back(start != 0);
    return 0;
}

bool logind_sleep::process(const std::function<void(bool suspending)>& fn)
{
    if (!bus_)
        return false;
    // sd_bus_process handles one message per call; 0 means nothing is left,
    // neither on the socket nor in sd-bus's own queue.
    for (;;) {
        int r = sd_bus_process(bus_, nullptr);
        while (!pending_.empty()) {
            bool suspending = pending_.front();
            pending_.erase(pending_.begin());
            if (!suspending)
                take_inhibitor();
            fn(suspending);
            if (suspending)
                release_inhibitor();
        }
        if (r < 0) {
            error_ = std::string("bus: ") + strerror(-r);
            return false;
        }
        if (r == 0)
            return true;
    }
}
