#pragma once

// Where a point lies on a skinned window (the resize edges, the caption
// buttons, the caption, the menu bar or the client area): the answer that
// drives the cursor shape, the edge resize, the caption drag and the
// buttons. Plain arithmetic, safe on any thread.

#include <cstdint>

#include "client2/ui/layout/work_area.h"

// The answers, numbered as the window system's hit-test codes.
enum hit_code : uint32_t {
    HTNOWHERE = 0,
    HTCLIENT = 1,
    HTCAPTION = 2,
    HTMENU = 5,
    HTMINBUTTON = 8,
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
    HTCLOSE = 20,
};

// The sizes of the window's top strip, in pixels, from its skin.
struct frame_metrics {
    int32_t button_top = 0;   // the caption buttons' distance from the top edge
    int32_t button_right = 0; // the close button's right edge from the right edge
    int32_t button_gap = 0;   // between the minimise and the close button
    int32_t button_width = 0;
    int32_t button_height = 0;
    int32_t caption_left_height = 0; // the caption band's left image
    int32_t caption_height = 0;      // the caption band's middle image
    int32_t bar_height = 0;          // the menu bar band's middle image
    bool has_bar = false;            // a skin is set and the bar's menu has items
};

// The width of the resize margin along each edge.
constexpr int32_t frame_resize_margin = 5;

// The hit-test of screen point (x, y) on a window with rectangle `w`: the
// resize margins first (whatever the window's style), then the close and
// the minimise button, the caption, and the bar or the client area below.
// Rectangle tests take the left and top edge in and leave the right and
// bottom edge out.
hit_code frame_hit_test(int32_t x, int32_t y, const ui_rect& w, const frame_metrics& m);
