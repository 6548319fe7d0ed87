#pragma once

// What times the self-diagnosis: the pauses that keep its texts readable
// and its tests' settle times, time-outs and progress paces. The window's
// clock runs on the GUI thread's event loop (diag_qt_clock); a clock that
// moves only when told to lets the tests of the self-diagnosis decide
// without waiting real time.
//
// GUI thread only: a timer fires on the thread that waits or pauses.

#include <cstdint>
#include <functional>
#include <memory>

class diag_timer {
public:
    virtual ~diag_timer() = default;
    // (Re)starts the interval from now; a running timer starts afresh.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
};

class diag_clock {
public:
    virtual ~diag_clock() = default;
    // A stopped timer that calls `fire` each time `interval_ms` has passed
    // since its start: once, or again and again while `repeat`. A timer
    // stopped or destroyed never fires after.
    virtual std::unique_ptr<diag_timer> make_timer(uint32_t interval_ms, bool repeat, std::function<void()> fire) = 0;
    // Lets `ms` pass with the window painted and answering (nothing at 0);
    // timers that fall due meanwhile fire.
    virtual void pause(uint32_t ms) = 0;
};
