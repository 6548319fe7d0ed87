#pragma once

// The power monitor: tells its listeners that the machine is about to suspend
// and that it resumed, from logind's announcements (platform/logind_sleep.h).
// It holds a delay inhibitor, so a suspend waits until every listener has
// been told. Runs on the loop thread: the bus connection is watched by the
// event loop and the listeners are called from it.
//
// The program has one, made by the first power_mon_add and kept until the
// process ends; it serves the engine in the foreground and the process
// object as a service. Tests build their own on their own loop.

#include <set>

#include "client2/engine/host_services.h"
#include "events/evl.h"
#include "platform/logind_sleep.h"

class power_mon : public evl_cb {
public:
    explicit power_mon(evl& loop = evl_default());
    ~power_mon() override;

    // Adds a listener (once, however often it is added); the first call opens
    // the connection to logind. Always true: without logind there are simply
    // no events (logged once).
    bool add(power_cb* listener);
    void remove(power_cb* listener);

    // Tells the listeners, in the order of the set, skipping any that a
    // listener before it removed.
    void notify(bool suspending);

    void on_signal(evl_obj& reg) override;
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer&) override {}

private:
    void open();

    std::set<power_cb*> listeners_;
    logind_sleep sleep_;
    evl_obj reg_{this};
    bool opened_ = false;
};

// Adds a listener to the program's power monitor (on the default loop).
bool power_mon_add(power_cb* listener);
