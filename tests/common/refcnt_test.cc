/*
 * Follows the lifetime of a counted object by hand and through ref_ptr, and checks the gauge that
 * counts live objects.
 */
#include "common/refcnt.h"

#include <gtest/gtest.h>

#include "common/gauge.h"
#include "support/log_capture.h"

namespace {

gauge g_probe("probe");

// Reports its destruction through the caller's flag, which can still be read once the object is
// gone.
struct probe : ref_counted, gauged<g_probe> {
    bool* destroyed;
    explicit probe(bool* d) : destroyed(d) {}
    ~probe() override { *destroyed = true; }
};

} // namespace

TEST(refcnt, release_destroys_at_the_last_reference)
{
    bool gone = false;
    auto* p = new probe(&gone);
    // A new object starts with one reference, so this makes two and the second release destroys.
    p->add_ref();
    EXPECT_FALSE(p->release());
    EXPECT_EQ(p->ref_count(), 1);
    EXPECT_FALSE(gone);
    EXPECT_TRUE(p->release());
    EXPECT_TRUE(gone);
    EXPECT_EQ(g_probe.current.load(), 0);
}

TEST(refcnt, holder_pairs_references)
{
    bool gone = false;
    {
        // adopt takes over the first reference without adding one, so the copy b makes 2.
        auto a = ref_ptr<probe>::adopt(new probe(&gone));
        ref_ptr<probe> b = a;
        EXPECT_EQ(a->ref_count(), 2);
        a.reset();
        EXPECT_FALSE(gone);
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(g_probe.current.load(), 0);
    EXPECT_EQ(g_probe.maximum.load(), 1);
}

TEST(gauge, underflow_logs_the_name)
{
    log_capture cap;
    gauge g("thing");
    gauge_inc(g);
    gauge_inc(g);
    gauge_dec(g);
    EXPECT_EQ(g.current.load(), 1);
    EXPECT_EQ(g.maximum.load(), 2);
    EXPECT_EQ(g.total.load(), 2);
    gauge_dec(g);
    EXPECT_FALSE(cap.contains("underflow"));
    // Takes the count below zero, which is logged but not clamped.
    gauge_dec(g);
    EXPECT_TRUE(cap.contains("wtf: gauge underflow, [thing]\n"));
    EXPECT_EQ(g.current.load(), -1);
}
