#include "client2/ui/layout/main_panels.h"

int32_t main_panel_width(int32_t widest_button) { return widest_button * 3 / 2; }

ui_rect main_panel_button(int32_t client_width, int32_t width, int32_t height, int32_t top)
{
    ui_rect r;
    r.left = (client_width - width) / 2;
    r.right = r.left + width;
    r.top = top;
    r.bottom = top + height;
    return r;
}

bool main_panel_fit_text(ui_rect& text, uint32_t& flags, int32_t panel_width, int32_t client_width,
                         int32_t margin)
{
    const ui_rect old_rect = text;
    const uint32_t old_flags = flags;
    if (panel_width < text.width()) {
        text.left = (client_width - panel_width) / 2;
        text.right = text.left + panel_width;
        flags = (flags | PANEL_centred) & ~(PANEL_anchor_left | PANEL_anchor_right);
    } else if (text.left < margin) {
        text.left = margin;
        text.right = client_width - margin;
        flags = (flags | PANEL_anchor_left | PANEL_anchor_right) & ~PANEL_centred;
    } else {
        return false;
    }
    return !(text == old_rect) || flags != old_flags;
}
