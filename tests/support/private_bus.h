#pragma once

// Test helper: a private D-Bus daemon that stands in for the system bus, and
// fake services on it. While a private_bus lives, $DBUS_SYSTEM_BUS_ADDRESS
// names it, so sd_bus_open_system in this process and its children connects
// there instead of the machine's bus.
//
// A bus_service owns one connection with a name on the bus and serves it on
// a thread of its own. Register its objects (sd-bus vtables) before start();
// afterwards touch its connection only inside run(), which executes on the
// service thread.

#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>

#include "support/temp_dir.h"

struct sd_bus;

class private_bus {
public:
    private_bus();
    ~private_bus();
    private_bus(const private_bus&) = delete;
    private_bus& operator=(const private_bus&) = delete;

    bool ok() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    temp_dir dir_;
    pid_t pid_ = -1;
    std::string address_;
    std::string old_address_;
    bool had_old_ = false;
};

class bus_service {
public:
    // Connects to the private bus and requests `name`.
    explicit bus_service(const char* name);
    ~bus_service();
    bus_service(const bus_service&) = delete;
    bus_service& operator=(const bus_service&) = delete;

    bool ok() const { return bus_ != nullptr; }
    sd_bus* bus() const { return bus_; }

    void start();
    // Runs fn on the service thread and waits for it.
    void run(const std::function<void(sd_bus*)>& fn);

private:
    void serve();

    sd_bus* bus_ = nullptr;
    int wake_ = -1;
    bool stop_ = false;
    std::function<void(sd_bus*)> job_;
    bool job_done_ = false;
    std::thread thread_;
};
