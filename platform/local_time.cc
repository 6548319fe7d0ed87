/*
 * Both conversions break seconds down with localtime_r and share from_tm, which shifts tm's year
 * and month bases: tm_year 124 with tm_mon 0 becomes 2024 and 1.
 */
#include "platform/local_time.h"

#include <ctime>

namespace {

local_time from_tm(const tm& t, int msec)
{
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, msec};
}

} // namespace

local_time local_time_now()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    // Division truncates, so 999999999 ns gives 999, never 1000.
    return from_tm(t, static_cast<int>(ts.tv_nsec / 1000000));
}

local_time local_time_of(int64_t unix_seconds)
{
    time_t s = static_cast<time_t>(unix_seconds);
    tm t{};
    if (!localtime_r(&s, &t))
        return {1970, 1, 1, 0, 0, 0, 0};
    return from_tm(t, 0);
}
