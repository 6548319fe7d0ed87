#pragma once

// The timer helpers that every part uses (engine_timers.cc).

#include <cstdint>

class evl;
class evl_timer;

// Arms a timer with a new interval.
void arm(evl& loop, evl_timer& t, uint32_t interval_ms);
// A timer interval from the setting `key` (`value` in units of `unit_ms`),
// kept within what the loop can wait for: 0 would fire at every turn and
// 2^31 ms or more look already due. A value outside is logged.
uint32_t setting_interval(const char* key, uint64_t value, uint32_t unit_ms = 1);
