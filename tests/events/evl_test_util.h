#pragma once

// Shared pieces of the event-loop tests: a clock the test steps by hand and
// an `evl_cb` whose reactions are lambdas.

#include <functional>

#include "events/evl.h"

struct fake_time {
    int64_t ms = 1000;
    int64_t sec = 1700000000;
    evl_clock clock()
    {
        return {[this] { return ms; }, [this] { return sec; }};
    }
};

struct probe : evl_cb {
    explicit probe(evl& loop) : evl_cb(loop) {}
    std::function<void(evl_timer&)> timer_fn;
    std::function<void(evl_sock&, uint32_t)> event_fn;
    std::function<void(evl_obj&)> signal_fn;
    std::function<void(evl_turn_end&)> turn_end_fn;
    void on_turn_end(evl_turn_end& r) override
    {
        if (turn_end_fn)
            turn_end_fn(r);
    }
    void on_timer(evl_timer& t) override
    {
        if (timer_fn)
            timer_fn(t);
    }
    void on_event(evl_sock& s, uint32_t e) override
    {
        if (event_fn)
            event_fn(s, e);
    }
    void on_signal(evl_obj& o) override
    {
        if (signal_fn)
            signal_fn(o);
    }
};
