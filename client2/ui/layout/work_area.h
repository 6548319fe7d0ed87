#pragma once

// The arithmetic that keeps windows inside the work area of a screen (the
// screen less its panels) and centres them in it. Rectangles are in screen
// pixels, right and bottom exclusive. Plain functions, safe on any thread.

#include <cstdint>

struct ui_rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    friend bool operator==(const ui_rect&, const ui_rect&) = default;
};

// A window's position and size, as the placement helpers read and write it.
struct ui_placement {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const ui_placement&, const ui_placement&) = default;
};

// Moves a window that lies wholly outside the work area onto its nearest
// edge: one wholly left of it to its left edge, one wholly right of it so
// that its right edge meets the area's, and so on up and down. A window that
// overlaps the area at all keeps its position. Its size never changes.
void work_area_move_into(ui_placement& p, const ui_rect& area);

// Gives the window at least the minimum size and at most the area's (a
// minimum larger than the area wins), then moves it as work_area_move_into.
void work_area_fit_into(ui_placement& p, const ui_rect& area, int32_t min_width, int32_t min_height);

// The rectangle moved so that its centre is the area's centre, each centre
// the halved sum of the two edges, halved toward zero; its size is kept.
ui_rect work_area_centre(const ui_rect& r, const ui_rect& area);
