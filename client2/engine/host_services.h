#pragma once

// What the engine core needs of its host: the network-change monitor, the
// logon-event poller and the power events. The host's implementations call
// the engine's callbacks on the loop thread.

#include <cstdint>
#include <memory>

class evl;

class netmon_cb {
public:
    virtual ~netmon_cb() = default;
    virtual void on_ip_change() = 0;
    virtual void on_rt_change() = 0;
};

class netmon {
public:
    virtual ~netmon() = default;
    // False when the notifications cannot be started; the engine then goes
    // on without a monitor.
    virtual bool start(netmon_cb* cb) = 0;
};

// Null when the monitor is not built.
std::unique_ptr<netmon> netmon_create(evl& loop);

class logon_events_cb {
public:
    // This interface has this one slot only.
    virtual void on_logon_event(uint8_t logged_on) = 0;

protected:
    ~logon_events_cb() = default;
};

class logon_poller {
public:
    virtual ~logon_poller() = default;
};

// Polls every 30000 ms from a timer of its own and reports changes to cb;
// the remembered state starts as logged on. Null when not built.
std::unique_ptr<logon_poller> logon_poller_create(logon_events_cb* cb, evl& loop);

class power_cb {
public:
    virtual ~power_cb() = default;
    virtual void power_suspend() = 0;
    virtual void power_resume() = 0;
};
