#include "client2/ui/layout/frame_hit_test.h"

#include <gtest/gtest.h>

namespace {

// The default skin: buttons 22 x 21 at 7 from the top and the right with a
// gap of 1, a caption band 42 high and a bar 27 high.
frame_metrics skin_metrics(bool bar)
{
    frame_metrics m;
    m.button_top = 7;
    m.button_right = 7;
    m.button_gap = 1;
    m.button_width = 22;
    m.button_height = 21;
    m.caption_left_height = 42;
    m.caption_height = 42;
    m.bar_height = 27;
    m.has_bar = bar;
    return m;
}

TEST(frame_hit_test, a_300_by_400_window_at_100_100)
{
    const ui_rect w{100, 100, 400, 500};
    struct row {
        int32_t x, y;
        bool bar;
        hit_code want;
    } rows[] = {
        {105, 300, true, HTLEFT},
        {380, 110, true, HTCLOSE},
        {360, 110, true, HTMINBUTTON},
        {200, 130, true, HTCAPTION},
        {200, 169, true, HTMENU},
        {200, 170, true, HTCLIENT},
        {200, 150, false, HTCLIENT},
        // Outside: the right and bottom edges are not the window's.
        {99, 200, true, HTNOWHERE},
        {400, 200, true, HTNOWHERE},
        {200, 500, true, HTNOWHERE},
        // The 5-pixel margins, inclusive on the inner side, corners first.
        {100, 100, true, HTTOPLEFT},
        {105, 105, true, HTTOPLEFT},
        {106, 105, true, HTTOP},
        {394, 105, true, HTTOP},
        {395, 105, true, HTTOPRIGHT},
        {380, 105, true, HTTOP},
        {105, 495, true, HTBOTTOMLEFT},
        {200, 495, true, HTBOTTOM},
        {399, 499, true, HTBOTTOMRIGHT},
        {200, 494, true, HTCLIENT},
        {106, 300, true, HTCLIENT},
        {394, 300, true, HTCLIENT},
        {395, 300, true, HTRIGHT},
        // The buttons: close [371, 393) x [107, 128), minimise [348, 370).
        {371, 107, true, HTCLOSE},
        {392, 127, true, HTCLOSE},
        {393, 110, true, HTCAPTION},
        {380, 128, true, HTCAPTION},
        {370, 110, true, HTCAPTION},
        {348, 110, true, HTMINBUTTON},
        {347, 110, true, HTCAPTION},
        // The caption's last row, the bar's first.
        {200, 142, true, HTCAPTION},
        {200, 143, true, HTMENU},
        {200, 143, false, HTCLIENT},
    };
    for (const row& r : rows)
        EXPECT_EQ(frame_hit_test(r.x, r.y, w, skin_metrics(r.bar)), r.want)
            << "(" << r.x << ", " << r.y << ")" << (r.bar ? " with a bar" : "");
}

TEST(frame_hit_test, without_a_skin_only_the_margins_and_the_caption_strip_remain)
{
    // No skin: no images, so no buttons and no caption below the top margin.
    const ui_rect w{0, 0, 200, 100};
    frame_metrics none;
    EXPECT_EQ(frame_hit_test(2, 2, w, none), HTTOPLEFT);
    EXPECT_EQ(frame_hit_test(100, 6, w, none), HTCLIENT);
    EXPECT_EQ(frame_hit_test(196, 50, w, none), HTRIGHT);
}

} // namespace
