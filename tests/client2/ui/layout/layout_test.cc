/*
 * Checks four rectangle functions through tables of labelled rows: two place a rectangle from
 * flags and margins, one carries a reference rectangle over to a new client size, and one snaps a
 * dragged window to a work area. In the first three, flag bits 1, 2, 4 and 8 anchor left, right,
 * top and bottom, while 16 centres horizontally and 32 vertically. The label is printed with a
 * failing comparison, so it is what identifies the row.
 */
#include "client2/ui/layout/layout.h"

#include <gtest/gtest.h>

#include <ostream>

// Lets a failed EXPECT_EQ print the four edges instead of raw bytes. It stands outside the unnamed
// namespace because googletest finds it by argument-dependent lookup on ui_rect.
static std::ostream& operator<<(std::ostream& os, const ui_rect& r)
{
    return os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

TEST(layout, place_control_by_flags_and_margins)
{
    // The size turns right and bottom margins into edges: with flags 2 | 8 and margins 10 and 5,
    // right is 300 - 10 = 290 and bottom 400 - 5 = 395, and the control's 100 x 20 then gives left
    // 190 and top 375.
    const ui_rect client = {0, 0, 300, 400};
    struct row {
        const char* what;
        ui_rect control;
        uint32_t flags;
        // A margin of 0 counts as not given, so an anchored edge without one stays put. With top
        // anchored and bottom not, a bottom margin is the edge's coordinate: 110 gives bottom 110,
        // not 400 - 110.
        ui_rect margins;
        ui_rect want;
    } rows[] = {
        {"all margins 0: stays where it was", {10, 250, 390, 290}, 11, {}, {10, 250, 390, 290}},
        {"left and right both anchored with margins: both edges placed", {0, 0, 100, 20}, 135, {52, 10, 9, 0},
         {52, 10, 291, 30}},
        {"stretching both ways keeps the four distances", {0, 0, 50, 50}, 143, {13, 59, 13, 13}, {13, 59, 287, 387}},
        {"left anchored, right margin taken as a coordinate", {0, 0, 100, 20}, 5, {20, 30, 150, 0},
         {20, 30, 150, 50}},
        {"left anchored without a right margin keeps the width", {0, 0, 100, 20}, 5, {20, 30, 0, 0},
         {20, 30, 120, 50}},
        {"right anchored keeps the width", {0, 0, 100, 20}, 2 | 8, {0, 0, 10, 5}, {190, 375, 290, 395}},
        {"anchored without its margin stays", {7, 8, 57, 28}, 5, {0, 0, 0, 0}, {7, 8, 57, 28}},
        // The main window's panel buttons hand their rectangle as margins.
        {"centred by the left margin, placed from the top", {0, 0, 80, 20}, 148, {100, 80, 200, 110},
         {100, 80, 200, 110}},
        {"centred, keeping its own width", {0, 0, 80, 20}, 16 | 4, {0, 30, 0, 0}, {110, 30, 190, 50}},
        {"centred vertically", {0, 0, 80, 20}, 32 | 1, {5, 0, 0, 0}, {5, 190, 85, 210}},
    };
    for (const row& r : rows)
        EXPECT_EQ(layout_place_control(client, r.control, r.flags, r.margins), r.want) << r.what;

    // A centred control wider than the client overflows evenly.
    EXPECT_EQ(layout_place_control({0, 0, 400, 300}, {0, 10, 500, 30}, 16, {}), (ui_rect{-50, 10, 450, 30}));
}

// Unlike a control, an area does not keep its size when one edge is anchored: left moves from 5 to
// 18 while right stays at 70, so the width drops from 65 to 52.
TEST(layout, place_rect_by_flags_and_margins)
{
    const ui_rect client = {0, 0, 300, 400};
    struct row {
        const char* what;
        ui_rect area;
        uint32_t flags;
        ui_rect margins;
        ui_rect want;
    } rows[] = {
        {"each anchored edge by its margin", {0, 0, 0, 0}, 143, {13, 59, 13, 13}, {13, 59, 287, 387}},
        {"unanchored edges stay", {5, 6, 70, 80}, 1 | 4, {18, 65, 40, 40}, {18, 65, 70, 80}},
        {"an empty width centred from the left margin", {0, 0, 0, 0}, 16 | 4, {26, 72, 0, 0}, {26, 72, 274, 0}},
        {"a width of its own centred", {0, 0, 100, 10}, 16, {26, 0, 0, 0}, {100, 0, 200, 10}},
        {"an empty height centred from the top margin", {0, 0, 10, 0}, 32, {0, 100, 0, 0}, {0, 100, 10, 300}},
    };
    // An empty width is centred by using the left margin on both sides, 26 to 300 - 26 = 274. A
    // width of 100 is kept and starts at (300 - 100) / 2 = 100, whatever the margin.
    for (const row& r : rows)
        EXPECT_EQ(layout_place_rect(client, r.area, r.flags, r.margins), r.want) << r.what;
}

TEST(layout, follow_the_client_size)
{
    struct row {
        const char* what;
        // Where the rectangle lay in a 400 x 300 client. Growing to 700 x 500 adds 300 and 200, so
        // a right edge at 390 goes to 690 and a bottom-anchored 250 to 290 becomes 450 to 490.
        ui_rect reference;
        uint32_t flags;
        int32_t width, height;
        // No minimum size is enforced, so the result can be inverted: flag 8 alone moves left to
        // 500 and leaves right at 380.
        ui_rect want;
    } rows[] = {
        {"stretches horizontally and moves with the bottom", {10, 250, 390, 290}, 11, 700, 500, {10, 450, 690, 490}},
        {"stretches both ways", {13, 59, 387, 287}, 143, 500, 200, {13, 59, 487, 187}},
        {"right only: keeps size and right distance", {300, 10, 380, 30}, 2, 600, 300, {500, 10, 580, 30}},
        {"neither left nor right: narrows as the window widens", {300, 10, 380, 30}, 8, 600, 300, {500, 10, 380, 30}},
        {"top and left fixed", {9, 9, 45, 45}, 5, 1000, 1000, {9, 9, 45, 45}},
        {"centred, wider than the client", {0, 0, 500, 20}, 16 | 4, 400, 300, {-50, 0, 450, 20}},
        // (399 - 500) / 2 rounds toward zero, not down.
        {"centred, odd negative room", {0, 0, 500, 20}, 16 | 4, 399, 300, {-50, 0, 450, 20}},
        {"centred, odd room", {0, 0, 100, 20}, 16 | 4, 401, 300, {150, 0, 250, 20}},
        {"centred vertically", {0, 10, 50, 30}, 32 | 1, 400, 101, {0, 40, 50, 60}},
        {"smaller than the reference", {10, 250, 390, 290}, 15, 200, 100, {10, 250, 190, 90}},
    };
    for (const row& r : rows)
        EXPECT_EQ(layout_follow(r.reference, r.flags, 400, 300, r.width, r.height), r.want) << r.what;
}

TEST(layout, snap_to_the_work_area)
{
    const ui_rect area = {0, 30, 1280, 800};
    struct row {
        const char* what;
        // The step from window to dragged gives the direction, which decides between flush and
        // held off: the same dragged rectangle ending at 1277 goes to 1280 when moving right and
        // to 1275 when moving left.
        ui_rect window, dragged, want;
    } rows[] = {
        {"moving right, 3 px short of the right edge: flush", {1000, 100, 1200, 200}, {1077, 100, 1277, 200},
         {1080, 100, 1280, 200}},
        {"moving left 3 px inside the right zone: held 5 px off", {1080, 100, 1280, 200}, {1077, 100, 1277, 200},
         {1075, 100, 1275, 200}},
        {"moving left to 4 px of the left edge: flush", {50, 100, 250, 200}, {4, 100, 204, 200}, {0, 100, 200, 200}},
        {"moving right 2 px inside the left zone: held 5 px off", {0, 100, 200, 200}, {2, 100, 202, 200},
         {5, 100, 205, 200}},
        {"5 px off is outside the zone", {50, 100, 250, 200}, {5, 100, 205, 200}, {5, 100, 205, 200}},
        {"past the edge by 4: flush", {50, 100, 250, 200}, {-4, 100, 196, 200}, {0, 100, 200, 200}},
        {"moving up near the top: flush", {300, 200, 500, 300}, {300, 33, 500, 133}, {300, 30, 500, 130}},
        {"moving down 2 px inside the top zone: held 5 px off", {300, 30, 500, 130}, {300, 32, 500, 132},
         {300, 35, 500, 135}},
        {"moving down near the bottom: flush", {300, 500, 500, 700}, {300, 599, 500, 799}, {300, 600, 500, 800}},
        {"moving up inside the bottom zone: held 5 px off", {300, 600, 500, 800}, {300, 598, 500, 798},
         {300, 595, 500, 795}},
        {"a corner snaps both ways", {100, 100, 300, 200}, {1078, 702, 1278, 802}, {1080, 700, 1280, 800}},
        {"far from every edge: unchanged", {400, 400, 600, 500}, {410, 390, 610, 490}, {410, 390, 610, 490}},
    };
    for (const row& r : rows) {
        ui_rect d = r.dragged;
        // Snapping changes d in place and shifts both edges of an axis together, so the window
        // keeps its size.
        layout_snap(d, r.window, area);
        EXPECT_EQ(d, r.want) << r.what;
    }
}

} // namespace
