#include "client2/engine/win32/logon_poll.h"

#include <cstring>

#include "common/log.h"
#include "platform/logon_sessions.h"

logon_poll::logon_poll(logon_source source) : source_(source ? source : logon_sessions_any_active) {}

void logon_poll::poll(bool force)
{
    bool logged_on = false;
    int err = 0;
    if (!source_(logged_on, err)) {
        if (err != 0) {
            log_printf("lge: sd_get_sessions, error %d\n", err);
            return;
        }
        logged_on = true; // no logind
    }
    if (!force && logged_on == last_)
        return;
    log_printf("lge: got logon event: [%s], force: [%s]\n", logged_on ? "logon" : "logoff", force ? "yes" : "no");
    if (cb_)
        cb_->on_logon_event(logged_on);
    last_ = logged_on;
}

logon_poll& logon_events()
{
    // One per process: the engine installs its callback here and every
    // poller reaches the same last state.
    static logon_poll poll;
    return poll;
}

void logon_events_poll(bool force)
{
    logon_events().poll(force);
}

logon_event_poll_cb::logon_event_poll_cb(logon_events_cb* cb, std::function<bool()> online, logon_poll& poll,
                                         evl& loop)
    : evl_cb(loop), online_(std::move(online)), poll_(poll)
{
    poll_.set_last(true);
    poll_.set_cb(cb);
    loop.timer_set(timer_);
}

logon_event_poll_cb::~logon_event_poll_cb()
{
    loop().timer_cancel(timer_);
    poll_.set_cb(nullptr);
}

void logon_event_poll_cb::poll(bool force)
{
    poll_.poll(force);
}

void logon_event_poll_cb::on_timer(evl_timer&)
{
    // The loop re-arms the timer with its interval before this call.
    if (online_())
        poll_.poll(false);
}
