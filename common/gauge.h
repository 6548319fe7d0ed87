#pragma once

// Live-object counters, one static gauge per counted class. Updated
// atomically, so counted objects may be made and destroyed on any thread.
// Tests read `current` to check that everything they made is gone again.

#include <atomic>
#include <cstdint>

struct gauge {
    explicit constexpr gauge(const char* n) : name(n) {}
    std::atomic<int64_t> current{0};
    std::atomic<int64_t> maximum{0};
    std::atomic<int64_t> total{0};
    const char* name;
};

void gauge_inc(gauge& g);
void gauge_dec(gauge& g);

// Counts one object for as long as it lives; a member or base of the counted
// class.
template <gauge& G>
struct gauged {
    gauged() { gauge_inc(G); }
    gauged(const gauged&) { gauge_inc(G); }
    gauged& operator=(const gauged&) = default;
    ~gauged() { gauge_dec(G); }
};
