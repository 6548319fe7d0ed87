/*
 * Checks the millisecond clock and the wrapping 32-bit difference.
 */
#include "common/msec.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

TEST(msec, diff_wraps_and_refuses_negative)
{
    log_capture cap;
    // The second value is 2^32 - 5, so 5 minus it wraps to 5 + 5 = 10.
    EXPECT_EQ(msec_diff(5, 0xFFFFFFFFu - 4), 10u);
    EXPECT_EQ(msec_diff(1000, 400), 600u);
    EXPECT_FALSE(cap.contains("assert"));
    EXPECT_EQ(msec_diff(0, 1), 0u);
    EXPECT_TRUE(cap.contains("assert not_less(a, b)"));
}

TEST(msec, now_is_monotonic)
{
    int64_t a = msec_now();
    int64_t b = msec_now();
    EXPECT_GE(a, 0);
    EXPECT_GE(b, a);
}
