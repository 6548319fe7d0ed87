#pragma once

// The windows' dialog templates as data: each control with its id, kind,
// text and rectangle in dialog units, the way the system's templates give
// them, and the arithmetic that turns dialog units into pixels for a dialog
// font. The window side (ui_dialog::BuildFromTemplate) makes the controls;
// this file only describes them, so a template's geometry is checked
// without a display. Plain data and functions, any thread.
//
// Dialog units: a horizontal unit is a quarter of the font's average
// character width (base_x), a vertical unit an eighth of its height
// (base_y), each product rounded to the nearest pixel.

#include <cstdint>
#include <vector>

#include "client2/ui/layout/work_area.h"

// The control kinds that the window side knows how to make.
enum class dlg_kind : uint8_t {
    label,          // a static text
    edit,           // a one-line edit
    password,       // a one-line edit that shows bullets
    button,         // a push button
    default_button, // the push button that Enter presses
    rich_text,      // a read-only rich text (tag mark-up) on the dialog's face
    line,           // an etched horizontal line, no text
    check_box,      // a check box with its text
    group_box,      // a titled frame around other controls
    readonly_edit,  // a one-line edit that the user cannot change
    box,            // a plain outline around other controls, no text
    frame,          // a frame static: its area in the window's colour, outlined
    separator,      // a frame static one pixel high: a line at the top of its rectangle
    list,           // a report list: rows selected whole, no branches
    tab,            // a tab control
    link,           // a text link that sends its command when clicked
    value,          // a one-line static text whose colour the window sets
    image,          // a picture that the window gives it, from its top left
};

// Per-control flags: the styles that the kinds leave open.
enum : uint32_t {
    DLG_disabled = 0x1, // disabled at opening
    DLG_hidden = 0x2,   // hidden at opening
    DLG_top = 0x4,      // a label's text from its top left (else centred on its height)
    DLG_wrap = 0x8,     // a label's text wraps at its width
    DLG_bold = 0x10,    // in the bold dialog font
};

struct dlg_item {
    uint32_t id = 0; // 0: a control that nothing refers to (a line)
    dlg_kind kind = dlg_kind::label;
    const char* text = ""; // the template's English text, UTF-8
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t flags = 0;
};

struct dlg_template {
    uint32_t id = 0;
    const char* caption = "";
    int16_t cx = 0, cy = 0; // the client area
    std::vector<dlg_item> items; // in tab order
};

// n units of base/divisor pixels, rounded to nearest (halves away from
// zero), as the system converts dialog units.
int32_t dlu_to_px(int32_t n, int32_t base, int32_t divisor);
// The rectangle (x, y, cx, cy) in dialog units as pixels.
ui_rect dlu_rect(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t base_x, int32_t base_y);
ui_rect dlu_rect(const dlg_item& item, int32_t base_x, int32_t base_y);
// The client size of the template in pixels (left and top 0).
ui_rect dlu_client(const dlg_template& t, int32_t base_x, int32_t base_y);

// The item with that id, or null.
const dlg_item* dlg_find(const dlg_template& t, uint32_t id);
