/*
 * Converts fixed UTC moments to local calendar fields under several TZ settings and compares them
 * with written-out expectations. Each row puts its zone in force through a scoped object before
 * converting, and that object restores the environment when the row ends, so no row affects the
 * next.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets TZ for one test and puts the old value back.
class scoped_tz {
public:
    explicit scoped_tz(const char* tz)
    {
        if (const char* old = getenv("TZ"))
            old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~scoped_tz()
    {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at all; the destructor then unsets it, because an empty TZ would
    // be a different setting.
    std::optional<std::string> old_;
};

} // namespace

TEST(local_time, moment_in_the_local_zone)
{
    struct row {
        const char* tz;
        int64_t seconds;
        // Months count from 1 and years are full, unlike struct tm.
        local_time want;
    } rows[] = {
        // 2024-02-29 23:30:05 UTC
        {"UTC0", 1709249405, {2024, 2, 29, 23, 30, 5, 0}},
        // one hour east of UTC in winter: the next day
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1709249405, {2024, 3, 1, 0, 30, 5, 0}},
        // and two hours in summer (2024-07-01 12:00:00 UTC)
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1719835200, {2024, 7, 1, 14, 0, 0, 0}},
        {"UTC0", 0, {1970, 1, 1, 0, 0, 0, 0}},
    };
    for (const row& r : rows) {
        scoped_tz tz(r.tz);
        local_time t = local_time_of(r.seconds);
        SCOPED_TRACE(std::string(r.tz) + " " + std::to_string(r.seconds));
        EXPECT_EQ(t.year, r.want.year);
        EXPECT_EQ(t.month, r.want.month);
        EXPECT_EQ(t.day, r.want.day);
        EXPECT_EQ(t.hour, r.want.hour);
        EXPECT_EQ(t.minute, r.want.minute);
        EXPECT_EQ(t.second, r.want.second);
        EXPECT_EQ(t.msec, 0);
    }
}
