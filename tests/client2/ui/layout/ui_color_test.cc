#include "client2/ui/layout/ui_color.h"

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

TEST(ui_color, contrast_ratio_and_readable_text)
{
    EXPECT_NEAR(color_contrast_ratio(0x000000, 0xFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(color_contrast_ratio(0xFFFFFF, 0x000000), 21.0, 1e-9);
    EXPECT_NEAR(color_contrast_ratio(0x858585, 0x858585), 1.0, 1e-9);
    EXPECT_NEAR(color_contrast_ratio(0x777777, 0xFFFFFF), 4.48, 0.01);

    struct row {
        const char* what;
        uint32_t text, background;
        bool darker;
    } rows[] = {
        {"pale grey on a light face", make_colorref(203, 203, 203), make_colorref(239, 239, 239), true},
        {"grey on a dark face", make_colorref(150, 150, 150), make_colorref(89, 89, 89), false},
        {"a tinted grey keeps its hue", make_colorref(200, 180, 160), make_colorref(255, 255, 255), true},
    };
    for (const row& r : rows) {
        const uint32_t c = readable_text_color(r.text, r.background, 4.5);
        const double ratio = color_contrast_ratio(c, r.background);
        EXPECT_GE(ratio, 4.5) << r.what;
        // Just far enough: still a shade, not black or white.
        EXPECT_LT(ratio, 4.8) << r.what;
        hsl_color before, after;
        rgb_to_hsl(r.text, before);
        rgb_to_hsl(c, after);
        EXPECT_EQ(after.l < before.l, r.darker) << r.what;
        EXPECT_NEAR(after.h, before.h, 0.02) << r.what;
    }
    // Readable already: as it is; out of reach: the far end, here black,
    // which stands out more from mid grey than white does.
    EXPECT_EQ(readable_text_color(0x202020, 0xFFFFFF, 4.5), 0x202020u);
    EXPECT_EQ(readable_text_color(0xC4C4C4, 0x858585, 10), 0x000000u);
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
