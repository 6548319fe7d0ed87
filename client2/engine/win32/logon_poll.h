#pragma once

// The logon poll: tells the engine whether some user is logged on to the
// machine (at a seat or remotely), when that changes and whenever the engine
// forces a poll. A 30-second timer polls while the engine is online; the
// engine also forces a poll after its discovery and polls before each save
// of its settings. All on the loop thread.
//
// The answer comes from logind's sessions. A machine without logind counts
// as logged on, without a word in the log.

#include <cstdint>
#include <functional>

#include "client2/engine/win32/host_cb.h"
#include "events/evl.h"

// Reads the sessions: as logon_sessions_any_active (platform/logon_sessions.h).
using logon_source = bool (*)(bool& any, int& err);

class logon_poll {
public:
    explicit logon_poll(logon_source source = nullptr);

    // Installed by the engine's start, cleared (null) by its shutdown.
    void set_cb(logon_events_cb* cb) { cb_ = cb; }
    // The last reported state; the engine sets true (logged on) when it
    // creates the timer.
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

// The 30-second timer. `online` tells whether the engine's session is online
// (only then does a tick poll).
class logon_event_poll_cb : public evl_cb {
public:
    static constexpr uint32_t interval_ms = 30000;

    logon_event_poll_cb(std::function<bool()> online, logon_poll& poll = logon_events(), evl& loop = evl_default());
    ~logon_event_poll_cb() override;

    void on_timer(evl_timer& t) override;
    void on_event(evl_sock&, uint32_t) override {}

private:
    std::function<bool()> online_;
    logon_poll& poll_;
    evl_timer timer_{this, interval_ms};
};
