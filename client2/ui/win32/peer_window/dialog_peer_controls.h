#pragma once

// What the peer window, its two pages and the tunnel list share beside
// their dialog templates (client2/ui/layout/dialog_template.h): the warning
// images, the rows' values, colours, images and links. GUI thread only.

#include <QImage>

#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/peer_window/peer_rows.h"

#include <cstdint>

class ui_dialog;

// Makes the template's controls (ui_dialog::BuildFromTemplate) and gives
// its images `warning` at the picture's own size.
void peer_ctl_build(ui_dialog* d, const dlg_template& t, const QImage& warning = {});

// A row's controls: its value, warning image and link (0: none).
struct peer_row_ids {
    uint32_t value, image, link;
};

// Applies a row model to its controls: the value's text, colour and
// visibility, the image and the link shown or hidden.
void peer_apply_row(ui_dialog* d, const peer_row_ids& ids, const peer_row& r);

// The text colour of a row model's value (a COLORREF) on the face
// `background`: the window's text colour, the problems' red, or the muted
// one, which says "inherited" by a lighter shade and is darkened where that
// shade would be too faint to read on the face.
uint32_t peer_row_colorref(row_colour c, uint32_t background);

// The warning image (PNG 239) over the page colour, loaded once.
const QImage& peer_warning_image();
