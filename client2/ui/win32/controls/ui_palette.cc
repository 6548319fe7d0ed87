/*
 * Takes a snapshot of the application's palette into one table of colours shared within the
 * process. Until ui_palette_init has run, every entry reads as zero, and a later palette change
 * shows only after another call.
 */
#include "client2/ui/win32/controls/ui_palette.h"

#include "client2/ui/win32/controls/gdi.h"

#include <QApplication>
#include <QPalette>

namespace {

ui_shared_palette shared_palette;

} // namespace

void ui_palette_init()
{
    const QPalette p = QApplication::palette();
    const uint32_t shadow = gdi_colorref(p.color(QPalette::Active, QPalette::Dark));
    shared_palette.colour[0] = shadow;
    shared_palette.colour[1] = shadow;
    shared_palette.colour[2] = gdi_colorref(p.color(QPalette::Active, QPalette::Base));
    shared_palette.colour[3] = gdi_colorref(p.color(QPalette::Active, QPalette::Button));
    // The lowest byte is red: 0xFF6633 below is blue FF, green 66, red 33.
    shared_palette.colour[4] = 0xFF0000;     // RGB(0, 0, 255)
    shared_palette.colour[5] = 0xFF6633;     // RGB(0x33, 0x66, 0xFF)
    shared_palette.colour[6] = gdi_colorref(p.color(QPalette::Active, QPalette::Text));
    shared_palette.colour[7] = 0x4040C0;     // RGB(0xC0, 0x40, 0x40)
    shared_palette.colour[8] = 0x0000EF;     // RGB(0xEF, 0, 0)
}

const ui_shared_palette& ui_palette() { return shared_palette; }
