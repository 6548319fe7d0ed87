#include "client2/ui/layout/dialog_template.h"

int32_t dlu_to_px(int32_t n, int32_t base, int32_t divisor)
{
    int64_t v = int64_t(n) * base;
    int64_t half = divisor / 2;
    return static_cast<int32_t>(v >= 0 ? (v + half) / divisor : -((-v + half) / divisor));
}

ui_rect dlu_rect(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t base_x, int32_t base_y)
{
    return {dlu_to_px(x, base_x, 4), dlu_to_px(y, base_y, 8), dlu_to_px(x + cx, base_x, 4),
            dlu_to_px(y + cy, base_y, 8)};
}

ui_rect dlu_rect(const dlg_item& item, int32_t base_x, int32_t base_y)
{
    return dlu_rect(item.x, item.y, item.cx, item.cy, base_x, base_y);
}

ui_rect dlu_client(const dlg_template& t, int32_t base_x, int32_t base_y)
{
    return dlu_rect(0, 0, t.cx, t.cy, base_x, base_y);
}

const dlg_item* dlg_find(const dlg_template& t, uint32_t id)
{
    if (id == 0)
        return nullptr;
    for (const dlg_item& i : t.items)
        if (i.id == id)
            return &i;
    return nullptr;
}
