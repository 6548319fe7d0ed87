#pragma once

// The wall-clock time in the local time zone, to the millisecond, for log
// prefixes and records that people read. Timers never use it.

#include <cstdint>

struct local_time {
    int year;
    int month; // 1-12
    int day;   // 1-31
    int hour;
    int minute;
    int second;
    int msec;
};

local_time local_time_now();

// The local time of a moment given in seconds since 1970 (UTC), as the
// chat headers show it; msec is 0. A moment the C library cannot convert
// gives 1970-01-01 00:00:00.
local_time local_time_of(int64_t unix_seconds);
