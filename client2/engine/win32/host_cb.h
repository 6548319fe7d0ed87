#pragma once

// The host's callback interfaces toward the engine: suspend and resume of the
// machine, address and route changes, and the logged-on state of its users.
// The engine implements all three; every call comes on the loop thread, so
// the engine needs no locks for them. The network-change monitor's callback
// may delete that monitor; a power listener may remove listeners.

class power_cb {
public:
    // The machine is about to suspend (or enter standby).
    virtual void power_suspend() = 0;
    // The machine woke up again.
    virtual void power_resume() = 0;
    virtual ~power_cb() = default;
};

class netmon_cb {
public:
    // An IPv4 or IPv6 address of the machine was added or removed.
    virtual void on_ip_change() = 0;
    // The IPv4 routing table changed.
    virtual void on_rt_change() = 0;
    virtual ~netmon_cb() = default;
};

class logon_events_cb {
public:
    // Some user is logged on (true) or none is (false); also on a forced poll
    // when nothing changed.
    virtual void on_logon_event(bool logged_on) = 0;
    virtual ~logon_events_cb() = default;
};
