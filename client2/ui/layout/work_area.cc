/*
 * Places windows by treating each axis on its own, with sizes settled before positions.
 */
#include "client2/ui/layout/work_area.h"

namespace {

// One axis of work_area_move_into: the window spans [pos, pos + size), the
// area [lo, hi).
int32_t into_span(int32_t pos, int32_t size, int32_t lo, int32_t hi)
{
    // In an area from 0 to 1920, a window 200 wide at -300 moves to 0, and one at 2000 moves to
    // 1720.
    if (pos + size < lo)
        return lo;
    if (pos > hi)
        return hi - size;
    return pos;
}

int32_t clamp_size(int32_t size, int32_t minimum, int32_t area)
{
    // Tested first so that the minimum wins over a smaller area.
    if (size < minimum)
        return minimum;
    if (size > area)
        return area;
    return size;
}

} // namespace

void work_area_move_into(ui_placement& p, const ui_rect& area)
{
    p.x = into_span(p.x, p.width, area.left, area.right);
    p.y = into_span(p.y, p.height, area.top, area.bottom);
}

void work_area_fit_into(ui_placement& p, const ui_rect& area, int32_t min_width, int32_t min_height)
{
    p.width = clamp_size(p.width, min_width, area.width());
    p.height = clamp_size(p.height, min_height, area.height());
    work_area_move_into(p, area);
}

ui_rect work_area_centre(const ui_rect& r, const ui_rect& area)
{
    // Both edges get the same offset, which keeps the size.
    int32_t dx = (area.left + area.right) / 2 - (r.left + r.right) / 2;
    int32_t dy = (area.top + area.bottom) / 2 - (r.top + r.bottom) / 2;
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}
