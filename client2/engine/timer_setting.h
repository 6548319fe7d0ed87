#pragma once

// The loop timers' helpers that every part of the engine uses: arming a
// timer, and a timer's interval from a setting.

#include "events/evl.h"

#include <cstdint>

// Arms a timer with a new interval.
void arm(evl& loop, evl_timer& t, uint32_t interval_ms);
// A timer interval from the setting `key` (`value` in units of `unit_ms`),
// kept within what the loop can wait for: 0 would fire at every turn and
// 2^31 ms or more look already due. A value outside is logged.
uint32_t setting_interval(const char* key, uint64_t value, uint32_t unit_ms = 1);
