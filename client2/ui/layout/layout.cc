#include "client2/ui/layout/layout.h"

#include <cstdlib>

namespace {

// One axis of a rectangle: its low and high edge, the client's, the two
// margins and the flags that concern the axis.
struct axis {
    int32_t& low;
    int32_t& high;
    int32_t client_low;
    int32_t client_high;
    int32_t margin_low;
    int32_t margin_high;
    bool anchor_low;
    bool anchor_high;
    bool centre;
};

void place_control_axis(const axis& a)
{
    const int32_t size = a.high - a.low;
    const bool low_placed = a.anchor_low && a.margin_low != 0;
    const bool high_placed = a.anchor_high && a.margin_high != 0;
    if (low_placed) {
        a.low = a.client_low + a.margin_low;
        if (!a.anchor_high)
            a.high = a.margin_high != 0 ? a.margin_high : a.low + size;
    }
    if (high_placed) {
        a.high = a.client_high - a.margin_high;
        if (!a.anchor_low)
            a.low = a.margin_low != 0 ? a.margin_low : a.high - size;
    }
    if (a.centre) {
        int32_t w = a.margin_low != 0 ? a.client_high - a.client_low - 2 * a.margin_low : a.high - a.low;
        a.low = (a.client_high - a.client_low - w) / 2;
        a.high = a.low + w;
    }
}

void place_rect_axis(const axis& a)
{
    if (a.anchor_low && a.margin_low != 0)
        a.low = a.client_low + a.margin_low;
    if (a.anchor_high && a.margin_high != 0)
        a.high = a.client_high - a.margin_high;
    if (a.centre) {
        int32_t w = a.high - a.low;
        if (w == 0 && a.margin_low != 0)
            w = a.client_high - 2 * a.margin_low - a.client_low;
        a.low = (a.client_high - w - a.client_low) / 2;
        a.high = a.low + w;
    }
}

void follow_axis(int32_t& low, int32_t& high, int32_t delta, int32_t extent, bool anchor_low, bool anchor_high,
                 bool centre)
{
    if (centre) {
        const int32_t size = high - low;
        low = (extent - size) / 2;
        high = low + size;
        return;
    }
    if (!anchor_low)
        low += delta;
    if (anchor_high)
        high += delta;
}

// Shifts one axis of the dragged rectangle onto, or 5 pixels off, the edge
// it is near; `move` is the direction of the drag on that axis.
void snap_axis(int32_t& low, int32_t& high, int32_t area_low, int32_t area_high, int32_t move)
{
    int32_t shift = 0;
    int32_t d = area_low - low;
    if (std::abs(d) < layout_snap_zone) {
        shift = move <= 0 ? d : d + layout_snap_zone;
    } else {
        d = area_high - high;
        if (std::abs(d) < layout_snap_zone)
            shift = move >= 0 ? d : d - layout_snap_zone;
    }
    low += shift;
    high += shift;
}

} // namespace

ui_rect layout_place_control(const ui_rect& client, ui_rect r, uint32_t flags, const ui_rect& m)
{
    place_control_axis({r.left, r.right, client.left, client.right, m.left, m.right, (flags & anchor_left) != 0,
                        (flags & anchor_right) != 0, (flags & anchor_hcentre) != 0});
    place_control_axis({r.top, r.bottom, client.top, client.bottom, m.top, m.bottom, (flags & anchor_top) != 0,
                        (flags & anchor_bottom) != 0, (flags & anchor_vcentre) != 0});
    return r;
}

ui_rect layout_place_rect(const ui_rect& client, ui_rect r, uint32_t flags, const ui_rect& m)
{
    place_rect_axis({r.left, r.right, client.left, client.right, m.left, m.right, (flags & anchor_left) != 0,
                     (flags & anchor_right) != 0, (flags & anchor_hcentre) != 0});
    place_rect_axis({r.top, r.bottom, client.top, client.bottom, m.top, m.bottom, (flags & anchor_top) != 0,
                     (flags & anchor_bottom) != 0, (flags & anchor_vcentre) != 0});
    return r;
}

ui_rect layout_follow(const ui_rect& reference, uint32_t flags, int32_t reference_width, int32_t reference_height,
                      int32_t width, int32_t height)
{
    ui_rect r = reference;
    follow_axis(r.left, r.right, width - reference_width, width, (flags & anchor_left) != 0,
                (flags & anchor_right) != 0, (flags & anchor_hcentre) != 0);
    follow_axis(r.top, r.bottom, height - reference_height, height, (flags & anchor_top) != 0,
                (flags & anchor_bottom) != 0, (flags & anchor_vcentre) != 0);
    return r;
}

void layout_snap(ui_rect& dragged, const ui_rect& window, const ui_rect& area)
{
    const int32_t mx = dragged.right - window.right;
    const int32_t my = dragged.top - window.top;
    snap_axis(dragged.left, dragged.right, area.left, area.right, mx);
    snap_axis(dragged.top, dragged.bottom, area.top, area.bottom, my);
}
