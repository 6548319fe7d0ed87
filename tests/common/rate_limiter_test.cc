#include "common/rate_limiter.h"

#include <gtest/gtest.h>

TEST(rate_limiter, burst_then_held_to_the_rate_until_drained)
{
    rate_limiter l;
    l.rate = 8000; // 1000 bytes per second
    uint32_t t = 100000;
    EXPECT_TRUE(rate_limiter_allow(l, 5000, t));
    EXPECT_EQ(l.used, 40000u);
    EXPECT_FALSE(rate_limiter_allow(l, 1, t));
    // Draining 8 bits a millisecond: 3.999 s later 8008 bits are left, one
    // byte more would pass the allowance.
    EXPECT_FALSE(rate_limiter_allow(l, 1, t + 3999));
    EXPECT_EQ(l.used, 8008u);
    EXPECT_TRUE(rate_limiter_allow(l, 1, t + 4001));
    EXPECT_EQ(l.used, 8000u);
    EXPECT_FALSE(rate_limiter_allow(l, 1, t + 4001));
    // After 5 s without traffic the count is 0 and a burst passes again.
    EXPECT_TRUE(rate_limiter_allow(l, 5000, t + 9001));
    EXPECT_EQ(l.used, 40000u);
}

TEST(rate_limiter, unlimited_and_empty_always_pass)
{
    rate_limiter l;
    EXPECT_TRUE(rate_limiter_allow(l, 0xFFFFFFFF, 1));
    EXPECT_EQ(l.used, 0u);
    l.rate = 8;
    EXPECT_TRUE(rate_limiter_allow(l, 100, 1));
    EXPECT_TRUE(rate_limiter_allow(l, 0, 1));
    EXPECT_FALSE(rate_limiter_allow(l, 1, 1));
}

TEST(rate_limiter, huge_burst_saturates_instead_of_wrapping)
{
    rate_limiter l;
    l.rate = 1000;
    EXPECT_TRUE(rate_limiter_allow(l, 0x40000000, 0));
    EXPECT_EQ(l.used, UINT32_MAX);
    EXPECT_FALSE(rate_limiter_allow(l, 1, 1));
}
