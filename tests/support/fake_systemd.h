#pragma once

// Test helper: systemd's Manager with one unit, "tarnell-2.service", on the
// private bus (private_bus.h), as far as the engine's installer and the
// user interface's self-diagnosis use it. Like systemd it knows the unit's
// file only after a reload (LoadState "not-found" before); starts and stops
// settle at once. `calls` lists what changed something.
//
// The fields belong to the service thread: change them inside svc.run().

#include <string>
#include <vector>

#include "support/private_bus.h"

struct sd_bus_message;
struct sd_bus_slot;

struct fake_systemd {
    fake_systemd();
    ~fake_systemd();
    fake_systemd(const fake_systemd&) = delete;
    fake_systemd& operator=(const fake_systemd&) = delete;

    // Sets the unit's states as systemd would report them.
    void set_unit(const std::string& load, const std::string& active, const std::string& freezer = "running");
    std::vector<std::string> take_calls();

    bus_service svc{"org.freedesktop.systemd1"};
    std::vector<sd_bus_slot*> vtables;
    std::vector<std::string> calls;
    std::string load = "not-found";
    std::string active = "inactive";
    std::string freezer = "running";
    bool start_fails = false;
    // The unit's properties answer with an error, as for a unit that went
    // away between the lookup and the query.
    bool properties_fail = false;
    // LoadUnit is never answered, as by a manager that hangs.
    bool hang = false;
    std::vector<sd_bus_message*> unanswered;
};
