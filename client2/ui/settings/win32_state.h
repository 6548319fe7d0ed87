#pragma once

// The user interface's process-wide state object: ui_state with the keys of
// "t2-ui.ini", the main window's placement, the Preferences page and the
// introduction page.

#include "client2/ui/files/ui_state.h"

#include <cstdint>
#include <string>

class win32_state : public ui_state {
public:
    win32_state();

    // Gui.WindowState: 0 never stored, 1 shown, 2 minimised, 3 hidden to
    // the notification area; then the rectangle in screen pixels.
    int32_t window_mode = 0;
    int32_t window_left = 0;
    int32_t window_top = 0;
    int32_t window_width = 0;
    int32_t window_height = 0;
    bool settings_advanced = false;     // Settings.Advanced: open Preferences on the advanced page
    uint32_t intro_page = 0;            // Intro.Page
};

// Gui.WindowState's value: exactly five decimal numbers (mode, left, top,
// width, height) separated by white space, nothing after them. On false the
// fields keep their values.
bool window_state_parse(win32_state& s, const std::string& value);
// Item 0 is "mode left top width height"; there is no other item.
bool window_state_format(const win32_state& s, uint32_t index, std::string& out);
