#include "client2/ui/layout/frame_hit_test.h"

namespace {

bool inside(int32_t x, int32_t y, const ui_rect& r)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

hit_code frame_hit_test(int32_t x, int32_t y, const ui_rect& w, const frame_metrics& m)
{
    constexpr int32_t e = frame_resize_margin;
    if (!inside(x, y, w))
        return HTNOWHERE;
    if (y <= w.top + e)
        return x <= w.left + e ? HTTOPLEFT : x < w.right - e ? HTTOP : HTTOPRIGHT;
    if (y >= w.bottom - e)
        return x <= w.left + e ? HTBOTTOMLEFT : x < w.right - e ? HTBOTTOM : HTBOTTOMRIGHT;
    if (x <= w.left + e)
        return HTLEFT;
    if (x >= w.right - e)
        return HTRIGHT;

    ui_rect close;
    close.right = w.right - m.button_right;
    close.left = close.right - m.button_width;
    close.top = w.top + m.button_top;
    close.bottom = close.top + m.button_height;
    if (inside(x, y, close))
        return HTCLOSE;
    ui_rect minimise = close;
    minimise.right = close.left - m.button_gap;
    minimise.left = minimise.right - m.button_width;
    if (inside(x, y, minimise))
        return HTMINBUTTON;

    if (y <= w.top + m.caption_left_height)
        return HTCAPTION;
    if (!m.has_bar)
        return HTCLIENT;
    return y > w.top + m.caption_height + m.bar_height ? HTCLIENT : HTMENU;
}
