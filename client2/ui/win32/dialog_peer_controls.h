#pragma once

// The controls of the peer window and its pages as data, in dialog units
// of the dialog font (client2/ui/dialog_template.h converts them): labels,
// coloured values (CxStatic), links (CxLink), warning images, frames and
// one-pixel separators, read-only edits, the tab control and the tunnel
// list. Shared by the peer window, its two pages and the tunnel list. GUI
// thread only.

#include <QImage>

#include "client2/ui/peer_rows.h"

#include <cstdint>
#include <initializer_list>

class ui_dialog;

enum class peer_ctl : uint8_t {
    label,         // a plain static text
    bold_label,    // the same in the bold dialog font
    value,         // CxStatic: a value with a text colour of its own
    link,          // CxLink: "change...", "details...", "reset..."
    image,         // the warning image, hidden at first
    frame,         // CxFrame around controls
    separator,     // CxFrame drawn as a one-pixel line at its top edge
    readonly_edit, // a read-only one-line edit
    tab,           // CxTabCtrl
    list,          // a report list
};

struct peer_ctl_item {
    uint32_t id;
    peer_ctl kind;
    const char* text;
    int16_t x, y, cx, cy;
};

struct peer_ctl_template {
    uint32_t id;
    const char* caption;
    int16_t cx, cy;
    std::initializer_list<peer_ctl_item> items;
};

// Makes the controls in order with their control ids, gives the images
// `warning` and sizes the window to the template's client area (a page:
// its minimum size). The caption is the template's.
void peer_ctl_build(ui_dialog* d, const peer_ctl_template& t, const QImage& warning = {});

// A row's controls: its value, warning image and link (0: none).
struct peer_row_ids {
    uint32_t value, image, link;
};

// Applies a row model to its controls: the value's text, colour and
// visibility, the image and the link shown or hidden.
void peer_apply_row(ui_dialog* d, const peer_row_ids& ids, const peer_row& r);

// The text colour of a row model's value (a COLORREF): the window's text
// colour, the muted one, or the problems' red.
uint32_t peer_row_colorref(row_colour c);

// The warning image (PNG 239) over the page colour, loaded once.
const QImage& peer_warning_image();
