#pragma once

// The millisecond clock. Readings count from the first call (which returns 0)
// on a monotonic clock, so a change of the wall clock never moves a timer.
// Users keep the low 32 bits and compare them with msec_diff.

#include <cstdint>

// The first call takes the base without a lock: make it from one thread
// (start-up) before any concurrent use.
int64_t msec_now();

// a - b of two 32-bit readings with wrap-around. A negative difference (b
// later than a, or more than ~24.8 days apart) asserts and counts as 0, so
// every timer or rate computed from it sees no elapsed time.
uint32_t msec_diff(uint32_t a, uint32_t b);
