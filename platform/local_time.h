#pragma once

// The wall-clock time in the local time zone, to the millisecond, for log
// prefixes and records that people read. Timers never use it.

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
