#pragma once

// The network-change monitor: tells the engine when an address of the
// machine or the IPv4 routing table changed. The kernel's notices arrive on
// an rtnetlink socket that the event loop watches; each wake-up reads all of
// them and makes at most one call of each kind, so a burst of changes is
// reported once. Built and owned by the engine (netmon_create), on the loop
// thread; the callback may delete the monitor.

#include "client2/engine/host_services.h"
#include "common/gauge.h"
#include "events/evl.h"
#include "platform/rtnl_monitor.h"

extern gauge netmon_gauge;

class netmon_win32 : public netmon, public evl_cb, private gauged<netmon_gauge> {
public:
    explicit netmon_win32(evl& loop);
    ~netmon_win32() override;

    // Opens the socket and begins watching; false when it cannot be opened
    // (logged). The loop must be initialised.
    bool start(netmon_cb* cb) override;

    void on_signal(evl_obj& reg) override;
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer&) override {}

private:
    netmon_cb* cb_ = nullptr;
    rtnl_monitor mon_;
    evl_obj reg_{this};
    bool* gone_ = nullptr; // set while a callback runs, to notice deletion
};
