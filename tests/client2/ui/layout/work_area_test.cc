/*
 * Checks how a window's placement (x, y, width, height) is brought into a screen's work area,
 * given as left, top, right and bottom: moved, resized within a minimum, or centred.
 */
#include "client2/ui/layout/work_area.h"

#include <gtest/gtest.h>

namespace {

const ui_rect area = {100, 50, 1100, 750}; // 1000 x 700

// Each axis is handled alone, and only a window wholly outside moves: x -101 with width 200 ends
// at 99, left of 100, but x 1100 just touches the edge and stays.
TEST(work_area, move_into)
{
    struct row {
        const char* what;
        ui_placement in, want;
    } rows[] = {
        {"overlaps the left edge by one pixel", {-99, 100, 200, 100}, {-99, 100, 200, 100}},
        {"wholly left", {-101, 100, 200, 100}, {100, 100, 200, 100}},
        {"wholly right", {1101, 100, 200, 100}, {900, 100, 200, 100}},
        {"at the right edge", {1100, 100, 200, 100}, {1100, 100, 200, 100}},
        {"wholly above", {300, -60, 200, 100}, {300, 50, 200, 100}},
        {"wholly below", {300, 751, 200, 100}, {300, 650, 200, 100}},
        {"far off both ways", {-5000, 9000, 200, 100}, {100, 650, 200, 100}},
        {"inside", {300, 300, 200, 100}, {300, 300, 200, 100}},
    };
    for (const row& r : rows) {
        ui_placement p = r.in;
        work_area_move_into(p, area);
        EXPECT_EQ(p, r.want) << r.what;
    }
}

// The minimum is applied over the area's limit, and size comes before position: 1500 shrinks to
// 1000, then x becomes 1100 - 1000 = 100.
TEST(work_area, fit_into)
{
    struct row {
        const char* what;
        ui_placement in;
        int32_t min_w, min_h;
        ui_placement want;
    } rows[] = {
        {"taller than the area", {200, 100, 300, 900}, 100, 100, {200, 100, 300, 700}},
        {"below its minimum", {200, 100, 50, 60}, 100, 80, {200, 100, 100, 80}},
        {"a minimum larger than the area wins", {200, 100, 300, 300}, 1200, 800, {200, 100, 1200, 800}},
        {"shrunk, then moved in", {2000, 100, 1500, 200}, 100, 100, {100, 100, 1000, 200}},
    };
    for (const row& r : rows) {
        ui_placement p = r.in;
        work_area_fit_into(p, area, r.min_w, r.min_h);
        EXPECT_EQ(p, r.want) << r.what;
    }
}

TEST(work_area, centre_halves_toward_zero)
{
    // Area and window are halved separately: 1200 / 2 - 101 / 2 = 600 - 50 = 550, where halving
    // the difference would give 549.
    EXPECT_EQ(work_area_centre({0, 0, 101, 41}, area), (ui_rect{550, 380, 651, 421}));
    // Negative coordinates (a screen left of the primary one) halve toward
    // zero too.
    EXPECT_EQ(work_area_centre({0, 0, 10, 10}, ui_rect{-1281, 0, 0, 800}), (ui_rect{-645, 395, -635, 405}));
}

} // namespace
