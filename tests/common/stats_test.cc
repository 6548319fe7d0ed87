/*
 * Tests rings of time buckets: a stats_ctrl holds the width, the bucket count and the clock, and
 * each attached stats_seq holds counts and a running total. A timestamp falls in slot timestamp /
 * width, kept in bucket slot % count. Adding to one sequence moves the shared clock, which clears
 * the passed buckets of the others too, so timestamps must not go backwards.
 */
#include "common/stats.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace {

using v32 = std::vector<uint32_t>;

} // namespace

TEST(stats, buckets_clear_as_time_passes)
{
    stats_ctrl c(1000, 4);
    stats_seq s, other;
    stats_seq_attach(&c, &s);
    stats_seq_attach(&c, &other);
    stats_seq_add(&other, 0, 3);
    stats_seq_add(&s, 0, 5);
    stats_seq_add(&s, 1500, 7);
    EXPECT_EQ(s.buckets, (v32{5, 7, 0, 0}));
    EXPECT_EQ(s.total, 12u);
    // Slots 2, 3 and 4 (= bucket 0) pass, in every attached sequence.
    stats_seq_add(&s, 4100, 1);
    EXPECT_EQ(s.buckets, (v32{1, 7, 0, 0}));
    EXPECT_EQ(other.buckets, (v32{0, 0, 0, 0}));
    EXPECT_EQ(s.total, 13u);
    EXPECT_EQ(c.first, 0u);
    EXPECT_EQ(c.last, 4100u);

    // set replaces the bucket's value and leaves total alone.
    stats_seq_set(&s, 4200, 9);
    EXPECT_EQ(s.buckets, (v32{9, 7, 0, 0}));
    EXPECT_EQ(s.total, 13u);

    // A jump of the ring's length or more clears it all.
    stats_seq_add(&s, 5000, 2);
    stats_ctrl_advance(&c, 9000);
    EXPECT_EQ(s.buckets, (v32{0, 0, 0, 0}));
}

TEST(stats, misuse_logs_and_changes_nothing)
{
    log_capture cap;
    stats_ctrl c(1000, 4), c2(10, 2);
    stats_seq s;
    stats_seq_add(&s, 0, 1);
    EXPECT_TRUE(cap.contains("assert ctrl in "));
    EXPECT_EQ(s.total, 0u);

    stats_seq_attach(&c, &s);
    // Refused, since a sequence belongs to one controller at a time.
    stats_seq_attach(&c2, &s);
    EXPECT_TRUE(cap.contains("assert ! seq->ctrl in "));
    EXPECT_EQ(s.ctrl, &c);
    EXPECT_EQ(s.buckets.size(), 4u);
    EXPECT_TRUE(c2.attached.empty());

    stats_seq_add(&s, 2000, 4);
    stats_seq_add(&s, 1999, 4);
    EXPECT_TRUE(cap.contains("assert timestamp >= ctrl->last in "));
    EXPECT_EQ(s.total, 4u);
    EXPECT_EQ(s.buckets, (v32{0, 0, 4, 0}));
    stats_ctrl_advance(&c, 10);
    EXPECT_TRUE(cap.contains("assert timestamp >= last in "));
    EXPECT_EQ(c.last, 2000u);

    // A zero width (a damaged setting) must not divide by zero.
    stats_ctrl z(0, 4);
    stats_seq zs;
    stats_seq_attach(&z, &zs);
    stats_seq_add(&zs, 5, 1);
    EXPECT_EQ(zs.total, 0u);
}

TEST(stats, release_and_destruction_unlink_both_sides)
{
    stats_seq kept;
    {
        stats_ctrl c(100, 3);
        stats_seq_attach(&c, &kept);
        stats_seq_add(&kept, 50, 6);
        {
            stats_seq gone;
            stats_seq_attach(&c, &gone);
            EXPECT_EQ(c.attached.size(), 2u);
        }
        EXPECT_EQ(c.attached.size(), 1u);
        // Released sequences keep their counts, so kept can be read after c is gone.
        stats_ctrl_release(&c);
        EXPECT_EQ(kept.ctrl, nullptr);
    }
    EXPECT_EQ(kept.buckets, (v32{6, 0, 0}));
}

TEST(stats, wire_form)
{
    stats_ctrl c(1000, 2);
    stats_seq s;
    bytes out;
    stats_ctrl_write(out, &c);
    // The explicit length keeps the zero bytes, which would otherwise end the literal. The first
    // four bytes are the width, 1000 = 0x3E8, the last four the bucket count.
    EXPECT_EQ(out, bytes("\0\0\x03\xE8" "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF" "\0\0\0\0\0\0\0\0" "\0\0\0\x02", 24));
    stats_seq_attach(&c, &s);
    stats_seq_add(&s, 1000, 0x01020304);
    out.clear();
    stats_seq_write(out, &s);
    // Count 2 in one byte, two 4-byte buckets, an 8-byte total: 1 + 8 + 8 = 17.
    EXPECT_EQ(out, bytes("\x02" "\0\0\0\0" "\x01\x02\x03\x04" "\0\0\0\0\x01\x02\x03\x04", 17));
}
