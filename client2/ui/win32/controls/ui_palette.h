#pragma once

// The colours that the controls and dialogs share, read from the
// application's palette once the QApplication exists (ui_palette_init, at
// the application's start). Entries 0 and 1 the shadow colour (with their
// pens), 2 the window colour, 3 the button face (with their brushes), 4 and
// 5 link texts, 6 the window text, 7 and 8 the reds of warnings and errors.
// GUI thread only.

#include <cstdint>

struct ui_shared_palette {
    uint32_t colour[9] = {};
};
enum ui_palette_entry : int {
    pal_shadow = 0,
    pal_shadow2 = 1,
    pal_window = 2,
    pal_button_face = 3,
    pal_link = 4,
    pal_link_hover = 5,
    pal_window_text = 6,
};
void ui_palette_init();
const ui_shared_palette& ui_palette();
