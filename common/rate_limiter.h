#pragma once

// A bits-per-second limiter for traffic that the owner wants held to a rate.
// The owner zeroes the record and sets `rate`; the limiter keeps a count of
// bits used that drains at the rate. A packet passes whenever the count has
// drained to exactly 0, however large it is (a burst); later packets pass
// only while the count stays within one second's allowance.
//
// Time is an argument: callers on the loop thread pass the loop's cached
// millisecond reading (evl_now_ms), so every packet of one wake-up sees the
// same time and tests step it without waiting.

#include <cstdint>

struct rate_limiter {
    uint32_t rate = 0; // allowed bits per second; 0 means unlimited
    uint32_t used = 0; // bits counted against the current allowance
    uint32_t last = 0; // millisecond reading at which used was last drained
};

// True when `bytes` may pass now; passing counts them against the allowance.
bool rate_limiter_allow(rate_limiter& limiter, uint32_t bytes, uint32_t now_ms);
