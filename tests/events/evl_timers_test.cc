#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "evl_test_util.h"
#include "support/log_capture.h"

namespace {

struct timers : ::testing::Test {
    fake_time clock;
    evl loop{clock.clock()};
    void SetUp() override { ASSERT_TRUE(loop.init()); }
    // Moves the clock and turns once without sleeping.
    void step_to(int64_t ms)
    {
        clock.ms = ms;
        loop.run_once(0);
    }
    // The millisecond whose slot is being run right now.
    uint32_t firing_ms() const { return loop.t_zero() - 1; }
};

} // namespace

// The wheel against an obvious model: random timers over every level, random
// cancels and re-arms, the clock moved in random steps (some of them long
// jumps). Every timer must fire in exactly the millisecond it was due, once,
// and periodic timers come back `interval` after the turn that ran them.
TEST_F(timers, fire_exactly_when_due_across_all_levels)
{
    std::mt19937 rng(7);
    probe owner(loop);
    constexpr int count = 300;
    std::vector<std::unique_ptr<evl_timer>> ts;
    std::map<evl_timer*, uint32_t> expected; // armed timer -> its due millisecond
    int fired = 0;
    owner.timer_fn = [&](evl_timer& t) {
        auto it = expected.find(&t);
        ASSERT_NE(it, expected.end());
        EXPECT_EQ(firing_ms(), it->second) << "interval " << t.interval;
        ++fired;
        uint32_t next = loop.now_ms() + t.interval;
        it->second = next;
        EXPECT_EQ(t.when, next);
    };
    auto interval = [&]() -> uint32_t {
        switch (rng() % 4) {
        case 0: return rng() % 4096;
        case 1: return rng() % 70000;
        case 2: return rng() % 3000000;
        default: return rng() % 40000000;
        }
    };
    for (int i = 0; i < count; ++i) {
        ts.push_back(std::make_unique<evl_timer>(&owner, 1 + interval()));
        loop.timer_set(*ts.back());
        expected[ts.back().get()] = loop.now_ms() + ts.back()->interval;
    }
    int64_t now = clock.ms;
    for (int round = 0; round < 400; ++round) {
        now += (rng() % 10 == 0) ? rng() % 300000 : rng() % 3000;
        step_to(now);
        for (auto& [t, due] : expected)
            ASSERT_GT(static_cast<int32_t>(due - loop.now_ms()), 0) << "missed timer, interval " << t->interval;
        // Disturb a few timers between turns.
        for (int k = 0; k < 3; ++k) {
            evl_timer* t = ts[rng() % count].get();
            if (rng() % 2) {
                loop.timer_cancel(*t);
                EXPECT_FALSE(t->armed());
                expected.erase(t);
            } else {
                t->interval = 1 + interval();
                loop.timer_set(*t);
                expected[t] = loop.now_ms() + t->interval;
            }
        }
    }
    EXPECT_GT(fired, 1000);
    ts.clear();
    EXPECT_EQ(loop.t_zero(), static_cast<uint32_t>(now) + 1);
}

// Edge cases of arming, in one place: each row arms a timer at the start and
// names the first turn (clock value) at which it must have fired.
TEST_F(timers, arming_edges)
{
    struct row {
        const char* what;
        uint32_t interval;
        int64_t not_yet; // a clock value at which it has not fired (0: none)
        int64_t fired_by;
    };
    const row rows[] = {
        {"interval 0 fires at the next run", 0, 0, 1001},
        {"a 1 ms timer", 1, 1000, 1001},
        {"the last slot of level 0", 4095, 5094, 5095},
        {"the first span of level 1", 4096, 5095, 5096},
        {"level 4", 20000000, 20000999, 20001000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fake_time c;
        evl l(c.clock());
        ASSERT_TRUE(l.init());
        probe owner(l);
        evl_timer t(&owner, r.interval);
        int n = 0;
        owner.timer_fn = [&](evl_timer& x) {
            ++n;
            l.timer_cancel(x);
        };
        l.timer_set(t);
        if (r.not_yet) {
            c.ms = r.not_yet;
            l.run_once(0);
            EXPECT_EQ(n, 0);
        }
        c.ms = r.fired_by;
        l.run_once(0);
        EXPECT_EQ(n, 1);
        EXPECT_FALSE(t.armed());
    }
}

// An expiry 2^31 ms or more ahead reads as the past on the wrapping clock,
// which once made a peer-announced keep-alive interval fire its timer at
// every run. Such intervals are cut to the longest distance the clock can
// tell, counted from the wheel's position even when the clock ran ahead of
// it in this turn.
TEST_F(timers, an_interval_past_the_clock_range_is_cut_not_made_due)
{
    for (uint32_t interval : {0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFFu}) {
        for (int64_t jump : {1, 4000}) {
            SCOPED_TRACE(testing::Message() << "interval " << interval << ", clock jump " << jump);
            // Armed from the callback of a timer that was due at the next
            // millisecond, after the clock jumped past it.
            probe owner(loop);
            evl_timer start(&owner, 0);
            evl_timer t(&owner, interval);
            int fired = 0;
            uint32_t t_zero_at_arm = 0;
            owner.timer_fn = [&](evl_timer& x) {
                if (&x == &start) {
                    loop.timer_cancel(start);
                    loop.timer_set(t);
                    t_zero_at_arm = loop.t_zero();
                } else {
                    ++fired;
                }
            };
            loop.timer_set(start);
            step_to(clock.ms + jump);
            ASSERT_NE(t_zero_at_arm, 0u);
            const int64_t lag = static_cast<int32_t>(loop.now_ms() - t_zero_at_arm);
            const uint64_t distance = std::min<uint64_t>(interval + lag, evl::timer_max_distance);
            EXPECT_EQ(t.when, static_cast<uint32_t>(t_zero_at_arm + distance));
            step_to(clock.ms + 1);
            step_to(clock.ms + 100000);
            EXPECT_EQ(fired, 0);
            loop.timer_cancel(t);
        }
    }
}

TEST_F(timers, periodic_until_cancelled_and_rearm_moves_the_expiry)
{
    probe owner(loop);
    evl_timer t(&owner, 100);
    std::vector<uint32_t> at;
    owner.timer_fn = [&](evl_timer&) { at.push_back(firing_ms()); };
    loop.timer_set(t);
    for (int64_t ms = 1001; ms <= 1350; ++ms)
        step_to(ms);
    EXPECT_EQ(at, (std::vector<uint32_t>{1100, 1200, 1300}));

    // Arming an armed timer again leaves one timer, at the later expiry.
    at.clear();
    t.interval = 500;
    loop.timer_set(t);
    loop.timer_set(t);
    step_to(1849);
    EXPECT_TRUE(at.empty());
    step_to(1850);
    EXPECT_EQ(at, (std::vector<uint32_t>{1850}));

    loop.timer_cancel(t);
    loop.timer_cancel(t);
    step_to(5000);
    EXPECT_EQ(at.size(), 1u);
}

TEST_F(timers, callbacks_may_cancel_and_arm_timers_of_the_same_millisecond)
{
    probe owner(loop);
    evl_timer a(&owner, 10), b(&owner, 10), c(&owner, 0);
    std::vector<const char*> order;
    owner.timer_fn = [&](evl_timer& t) {
        if (&t == &b) {
            // b was armed last, so it is first in the slot; it takes a out of
            // this millisecond and asks for c "as soon as possible".
            order.push_back("b");
            loop.timer_cancel(a);
            loop.timer_cancel(b);
            loop.timer_set(c);
        } else if (&t == &a) {
            order.push_back("a");
        } else {
            order.push_back("c");
            EXPECT_EQ(firing_ms(), 1011u) << "an interval-0 timer armed in a timer run must not wait a rotation";
            loop.timer_cancel(c);
        }
    };
    loop.timer_set(a);
    loop.timer_set(b);
    step_to(1010);
    EXPECT_EQ(order, (std::vector<const char*>{"b"}));
    step_to(1011);
    EXPECT_EQ(order, (std::vector<const char*>{"b", "c"}));
}

TEST_F(timers, clock_set_back_holds_timers_until_it_catches_up)
{
    probe owner(loop);
    evl_timer t(&owner, 50);
    int n = 0;
    owner.timer_fn = [&](evl_timer& x) {
        ++n;
        loop.timer_cancel(x);
    };
    step_to(2000);
    loop.timer_set(t); // due at 2050
    step_to(1000);
    step_to(2049);
    EXPECT_EQ(n, 0);
    step_to(2050);
    EXPECT_EQ(n, 1);
}

// How long a turn may sleep, with the time as input.
TEST_F(timers, wait_is_cut_at_the_next_timer_and_ends_when_due)
{
    struct row {
        const char* what;
        int64_t arm_at; // 1000: a timer is armed at 1000; 0: none
        uint32_t interval;
        int64_t now;
        uint32_t max_wait;
        uint32_t wait;
    };
    const row rows[] = {
        {"max wait 0 polls", 1000, 5, 1000, 0, 0},
        {"nothing armed: the caller's limit", 0, 0, 1000, 500, 500},
        {"a close timer is waited for exactly", 1000, 5, 1000, 500, 5},
        {"13 ms is waited for whole", 1000, 13, 1000, 500, 13},
        {"a later timer cuts the limit", 1000, 200, 1000, 500, 200},
        {"the next rotation of level 0 cuts it too", 0, 0, 4000, 500, 96},
        {"a timer due since the last run means no wait", 1000, 2, 1005, 500, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fake_time c;
        evl l(c.clock());
        ASSERT_TRUE(l.init());
        probe owner(l);
        evl_timer t(&owner, r.interval);
        l.run_once(0); // timers run up to 1000
        if (r.arm_at)
            l.timer_set(t);
        EXPECT_EQ(l.next_wait(r.now, r.max_wait), r.wait);
        l.timer_cancel(t);
    }
}
