// The timer wheel: five levels over the loop's 32-bit millisecond clock.
//
// | level | bits | slots | shift | one slot spans |
// |   0   |  12  | 4096  |   0   | 1 ms           |
// |   1   |   2  |    4  |  12   | 4096 ms        |
// |   2   |   2  |    4  |  14   | 16384 ms       |
// |   3   |   8  |  256  |  16   | 65536 ms       |
// |   4   |   8  |  256  |  24   | 16777216 ms    |
//
// A timer sits in the lowest level whose span covers its distance from
// `t_zero` (the next millisecond not yet processed). Level 0 is visited one
// slot per millisecond; each time `t_zero` reaches the start of a higher
// level's slot, that slot is emptied into the levels below. Arming and
// cancelling are constant time whatever the number of timers.

#include "events/evl.h"

#include "common/log.h"
#include "common/msec.h"

namespace {

constexpr int bits[5] = {12, 2, 2, 8, 8};
constexpr int shift[5] = {0, 12, 14, 16, 24};
constexpr uint32_t mask[5] = {4095, 3, 3, 255, 255};
constexpr uint32_t low_mask[5] = {0, 4095, 16383, 65535, 16777215};
constexpr int base[5] = {0, 4096, 4100, 4104, 4360};

// a is after b on the wrapping clock.
bool after(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

#define EVL_CHECK(expr, text) ((expr) ? true : log_assert_failed(text, __FILE__, __LINE__))

} // namespace

void evl::place(evl_timer& t)
{
    uint32_t d = t.when - t_zero_;
    if (!EVL_CHECK(static_cast<int32_t>(d) >= 0, "0")) {
        t.when = t_zero_;
        d = 0;
    }
    int level = 0;
    while (level < levels - 1 && d > mask[level]) {
        d >>= bits[level];
        ++level;
    }
    slots_[base[level] + ((t.when >> shift[level]) & mask[level])].push_front(t.link_);
}

void evl::timer_set(evl_timer& t)
{
    if (!EVL_CHECK(touched_ != 0, "evl.touched != 0"))
        return;
    if (t.when) {
        t.link_.unlink();
    } else {
        t.owner->t_.push_back(t.owned_);
        ++armed_;
    }
    // The distance from the wheel's position: the clock may be ahead of it
    // (timers of this turn not run yet) or, by one, behind it. An expiry
    // that the wrapping clock would read as the past would fire at the next
    // run; a long interval is cut to the longest the clock can tell from
    // the past instead, so that no interval, whatever its source, makes a
    // timer fire over and over.
    const int64_t distance = int64_t(static_cast<int32_t>(now_ms() - t_zero_)) + t.interval;
    uint32_t when = t_zero_;
    if (distance > int64_t(timer_max_distance))
        when += timer_max_distance;
    else if (distance > 0)
        when += static_cast<uint32_t>(distance);
    if (when == 0)
        when = 1; // 0 marks a disarmed timer
    t.when = when;
    place(t);
}

void evl::timer_cancel(evl_timer& t)
{
    if (!t.when)
        return;
    t.when = 0;
    t.owned_.unlink();
    t.link_.unlink();
    --armed_;
}

void evl::run_timers()
{
    uint32_t now = now_ms();
    while (!after(t_zero_, now)) {
        uint32_t tz = t_zero_;
        for (int level = 1; level < levels && (tz & low_mask[level]) == 0; ++level) {
            evl_hook<evl_timer> moving;
            moving.splice_back(slots_[base[level] + ((tz >> shift[level]) & mask[level])]);
            while (!moving.empty()) {
                evl_timer* t = moving.front();
                t->link_.unlink();
                place(*t);
            }
        }
        // The wheel moves past this millisecond before any callback runs, so
        // a timer armed from a callback (even with interval 0) lands in a slot
        // still to come instead of the one being emptied, and a nested turn
        // inside a callback goes on from the next millisecond.
        evl_hook<evl_timer> due;
        due.splice_back(slots_[tz & mask[0]]);
        t_zero_ = tz + 1;
        while (!due.empty()) {
            evl_timer* t = due.front();
            EVL_CHECK(!after(t->when, tz), "not_more(t->when, t_zero)");
            // Re-armed first: the callback sees a periodic timer and may
            // cancel it or arm it anew. Cancelling or re-arming another timer
            // still in `due` takes it out of this millisecond.
            timer_set(*t);
            t->owner->on_timer(*t);
        }
    }
}

uint32_t evl::next_wait(uint32_t now, uint32_t max_wait) const
{
    if (max_wait == 0 || !slots_)
        return 0;
    // Milliseconds between the last timer run and now are still to be
    // processed: anything in their slots, or a cascade at a rotation start
    // among them, is due already.
    if (!after(t_zero_, now)) {
        if (now - t_zero_ >= 4096)
            return 0;
        for (uint32_t ms = t_zero_;; ++ms) {
            if (!slots_[ms & mask[0]].empty() || (ms & low_mask[1]) == 0)
                return 0;
            if (ms == now)
                break;
        }
    }
    uint32_t limit = now + (max_wait < 4096 ? max_wait : 4096);
    uint32_t rotation = (now & ~low_mask[1]) + 4096;
    if (after(limit, rotation))
        limit = rotation;
    uint32_t ms = now;
    while (ms != limit && slots_[ms & mask[0]].empty())
        ++ms;
    // The clock counts whole milliseconds, so a sleep of the full distance
    // from `now` never ends before the due millisecond; waking earlier only
    // costs a second wake-up for the same timer.
    return msec_diff(ms, now);
}
