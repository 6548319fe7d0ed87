#pragma once

// The logon poll: tells the engine whether some user is logged on to the
// machine (at a seat or remotely), when that changes and whenever the engine
// forces a poll. The engine's poller (logon_poller_create) polls every 30
// seconds while the engine is online; the engine also forces a poll after
// its discovery and polls before each save of its settings. All on the loop
// thread.
//
// The answer comes from logind's sessions. A machine without logind counts
// as logged on, without a word in the log.

#include <cstdint>
#include <functional>

#include "client2/engine/host_services.h"
#include "events/evl.h"

// Reads the sessions: as logon_sessions_any_active (platform/logon_sessions.h).
using logon_source = bool (*)(bool& any, int& err);

class logon_poll {
public:
    explicit logon_poll(logon_source source = nullptr);

    // Installed and cleared by the engine's poller.
    void set_cb(logon_events_cb* cb) { cb_ = cb; }
    // The last reported state; the poller sets true (logged on) when it is
    // created.
    void set_last(bool logged_on) { last_ = logged_on; }
    bool last() const { return last_; }

    // One poll: reports when the state changed, or always when forced.
    void poll(bool force);

private:
    logon_source source_;
    logon_events_cb* cb_ = nullptr;
    bool last_ = true;
};

// The program's poll, which the engine reaches from wherever it polls.
logon_poll& logon_events();
void logon_events_poll(bool force);

// The engine's poller: while it exists, `cb` receives the program's logon
// events, and its 30-second timer polls when `online` says that the
// engine's session is online.
class logon_event_poll_cb : public logon_poller, public evl_cb {
public:
    static constexpr uint32_t interval_ms = 30000;

    logon_event_poll_cb(logon_events_cb* cb, std::function<bool()> online, logon_poll& poll = logon_events(),
                        evl& loop = evl_default());
    ~logon_event_poll_cb() override;

    void poll(bool force) override;

    void on_timer(evl_timer& t) override;
    void on_event(evl_sock&, uint32_t) override {}

private:
    std::function<bool()> online_;
    logon_poll& poll_;
    evl_timer timer_{this, interval_ms};
};
