#include "client2/ui/ui_color.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(ui_color, muted_text_color_from_system_colours)
{
    struct row {
        uint32_t window, face, gray, want;
    } rows[] = {
        // The usual light scheme: grey text slightly lighter on white.
        {make_colorref(255, 255, 255), make_colorref(240, 240, 240), make_colorref(109, 109, 109),
         make_colorref(115, 115, 115)},
        // A black button face gives the grey text as it is.
        {make_colorref(255, 255, 255), make_colorref(0, 0, 0), make_colorref(109, 109, 109),
         make_colorref(109, 109, 109)},
        // Grey text lighter than the face (a dark scheme) stays as it is.
        {make_colorref(30, 30, 30), make_colorref(60, 60, 60), make_colorref(160, 160, 160),
         make_colorref(160, 160, 160)},
    };
    for (const row& r : rows)
        EXPECT_EQ(muted_text_color_of(r.window, r.face, r.gray), r.want) << std::hex << r.gray;
}

TEST(ui_color, hsl_of_known_colours)
{
    struct row {
        uint32_t rgb;
        double h, s, l;
    } rows[] = {
        {make_colorref(255, 0, 0), 0, 1, 0.5},
        {make_colorref(0, 255, 0), 1.0 / 3, 1, 0.5},
        {make_colorref(0, 0, 255), 2.0 / 3, 1, 0.5},
        {make_colorref(255, 0, 255), 5.0 / 6, 1, 0.5}, // hue wraps below zero
        {make_colorref(128, 128, 128), 0, 0, 128 / 255.0},
        {make_colorref(0, 0x66, 0x99), 200.0 / 360, 1, 0.3},
    };
    for (const row& r : rows) {
        hsl_color c;
        rgb_to_hsl(r.rgb, c);
        EXPECT_NEAR(c.h, r.h, 1e-9) << std::hex << r.rgb;
        EXPECT_NEAR(c.s, r.s, 1e-9) << std::hex << r.rgb;
        EXPECT_NEAR(c.l, r.l, 1e-9) << std::hex << r.rgb;
    }
}

// Any colour survives the way to HSL and back.
TEST(ui_color, round_trip_on_random_colours)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        uint32_t rgb = rng() & 0xFFFFFF;
        hsl_color h;
        rgb_to_hsl(rgb, h);
        rgb_color c;
        hsl_to_rgb(h, c);
        EXPECT_NEAR(c.r * 255, rgb & 0xFF, 1e-6);
        EXPECT_NEAR(c.g * 255, rgb >> 8 & 0xFF, 1e-6);
        EXPECT_NEAR(c.b * 255, rgb >> 16 & 0xFF, 1e-6);
    }
}

} // namespace
