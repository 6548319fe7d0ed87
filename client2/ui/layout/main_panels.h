#pragma once

// The arithmetic of the main window's informational panels in the tree's
// area: the no-network panel (a text over the create and join buttons) and
// the attach panel (a text over the cancel button). Each panel is as wide
// as one and a half times its widest button; its text spans the client
// width between side margins while the window is narrower than that, and
// is a centred column of the panel's width once the window is wider.
// Rectangles in client pixels, right and bottom exclusive. Plain functions.

#include "client2/ui/layout/work_area.h"

#include <cstdint>

// The anchor flags that the panel texts switch between (the layout's).
enum : uint32_t {
    PANEL_anchor_left = 1,
    PANEL_anchor_right = 2,
    PANEL_centred = 16,
};

// One and a half times the widest button, rounded down.
int32_t main_panel_width(int32_t widest_button);

// A panel button of the given size, centred in the client width (signed
// division toward zero), its top at `top`.
ui_rect main_panel_button(int32_t client_width, int32_t width, int32_t height, int32_t top);

// The resize rule of a panel text. A panel narrower than the text's
// rectangle narrows it to the panel's width, centred, and switches its
// flags to centred; otherwise a rectangle whose left edge lies left of the
// side margin is widened back to both margins and its flags switched back
// to the two sides. True when the rectangle or the flags changed (the
// window then restarts its layout from the new places).
bool main_panel_fit_text(ui_rect& text, uint32_t& flags, int32_t panel_width, int32_t client_width,
                         int32_t margin);
