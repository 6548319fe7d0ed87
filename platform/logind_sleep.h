#pragma once

// Suspend and resume of the machine as logind announces them on the system
// bus (org.freedesktop.login1.Manager's PrepareForSleep signal). While it is
// open the watcher holds a "delay" sleep inhibitor, so logind waits before a
// suspend until the listeners have been told (or logind's own time limit has
// passed): process() hands the suspend to the caller's function and lets go
// of the inhibitor only when that function has returned, and takes a new one
// at resume.
//
// One owner on one thread (the loop thread): it watches fd() for readability
// and then calls process(). The bus is the one $DBUS_SYSTEM_BUS_ADDRESS names,
// else the system's.

#include <functional>
#include <vector>
#include <string>

struct sd_bus;
struct sd_bus_slot;
struct sd_bus_message;

class logind_sleep {
public:
    logind_sleep() = default;
    ~logind_sleep();
    logind_sleep(const logind_sleep&) = delete;
    logind_sleep& operator=(const logind_sleep&) = delete;

    // Connects, subscribes to the signal and takes the inhibitor in the name
    // of `who` for `why`. 0 or a positive errno value; error() says more.
    // Without an inhibitor (logind refuses it) the watcher still reports.
    int open(const std::string& who, const std::string& why);
    int fd() const;

    // Handles everything the bus has delivered: for each PrepareForSleep in
    // order, calls fn(true) for a suspend or fn(false) for a resume. False
    // when the connection is lost: the owner stops watching and closes.
    bool process(const std::function<void(bool suspending)>& fn);

    bool holds_inhibitor() const { return inhibit_fd_ >= 0; }
    const std::string& error() const { return error_; }

private:
    static int on_prepare(sd_bus_message* m, void* self);
    // True when m was sent by the present owner of login1's name.
    bool from_login1(sd_bus_message* m);
    int take_inhibitor();
    void release_inhibitor();

    sd_bus* bus_ = nullptr;
    sd_bus_slot* match_ = nullptr;
    int inhibit_fd_ = -1;
    std::string who_, why_, error_;
    // Signals read by one sd_bus_process call, handed out in order.
    std::vector<bool> pending_;
};
