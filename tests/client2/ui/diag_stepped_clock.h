#pragma once

// A clock of the self-diagnosis that moves only when a test advances it
// (or a pause lets time pass): timers fire in the order they fall due, each
// at its own time, so a test decides at once what real time would take
// seconds to show. Header-only, for the tests of the window and its checks.

#include "client2/ui/diagnosis/diag_clock.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class diag_stepped_clock final : public diag_clock {
public:
    ~diag_stepped_clock() override
    {
        for (stepped_timer* t : timers_)
            t->clock_ = nullptr;
    }

    std::unique_ptr<diag_timer> make_timer(uint32_t interval_ms, bool repeat, std::function<void()> fire) override
    {
        auto t = std::make_unique<stepped_timer>(*this, interval_ms, repeat, std::move(fire));
        timers_.push_back(t.get());
        return t;
    }

    void pause(uint32_t ms) override
    {
        pauses.push_back(ms);
        advance(ms);
    }

    // Lets `ms` pass: every timer due by then fires at its time, those that
    // fall due from the firing ones included.
    void advance(uint32_t ms)
    {
        const int64_t until = now_ + ms;
        while (stepped_timer* t = next_due(until)) {
            now_ = t->due_;
            t->due_ = t->repeat_ ? t->due_ + std::max<int64_t>(t->interval_, 1) : -1;
            // The timer may be stopped or destroyed by its own call.
            std::function<void()> fire = t->fire_;
            fire();
        }
        now_ = std::max(now_, until);
    }

    int64_t now() const { return now_; }
    // How many timers are running.
    size_t armed() const
    {
        return size_t(std::count_if(timers_.begin(), timers_.end(), [](stepped_timer* t) { return t->due_ >= 0; }));
    }
    // Every pause asked for, in order.
    std::vector<uint32_t> pauses;

private:
    class stepped_timer final : public diag_timer {
    public:
        stepped_timer(diag_stepped_clock& c, uint32_t interval, bool repeat, std::function<void()> fire)
            : clock_(&c), interval_(interval), repeat_(repeat), fire_(std::move(fire))
        {
        }
        ~stepped_timer() override
        {
            if (clock_)
                std::erase(clock_->timers_, this);
        }
        void start() override { due_ = clock_ ? clock_->now_ + interval_ : -1; }
        void stop() override { due_ = -1; }
        bool active() const override { return due_ >= 0; }

        diag_stepped_clock* clock_;
        int64_t interval_;
        bool repeat_;
        std::function<void()> fire_;
        int64_t due_ = -1;
    };

    // The timer due first by `until`; of two due at once, the one made first.
    stepped_timer* next_due(int64_t until) const
    {
        stepped_timer* first = nullptr;
        for (stepped_timer* t : timers_)
            if (t->due_ >= 0 && t->due_ <= until && (!first || t->due_ < first->due_))
                first = t;
        return first;
    }

    int64_t now_ = 0;
    std::vector<stepped_timer*> timers_;
};
