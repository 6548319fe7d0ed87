#pragma once

// The skin's look records of statics and text buttons, and the operations
// that give a control its look as a whole. The records say where the layout
// puts the control too (anchor flags and margins: left, top, right, bottom,
// 0 = not given, as CxLayout takes them); applying a look does not move the
// control. Colours are COLORREF words. GUI thread only.

#include <cstdint>

#include "client2/ui/win32/controls/gdi.h"

class CxStatic;
class CxTextButton;

struct CxStaticLook {
    uint32_t anchor = 0;
    int32_t margins[4] = {};
    int32_t transparent = 0;
    uint32_t background = 0;
    uint32_t text = 0;
    uint32_t shadow = 0xFFFFFFFF; // none
    gdi_font_desc font;
};

struct CxButtonLook {
    uint32_t anchor = 0;
    int32_t margins[4] = {};
    int32_t transparent = 0;
    uint32_t background = 0;
    uint32_t text = 0;
    gdi_font_desc font;
    uint32_t image_ids[3] = {}; // left, middle, right
};

// The static's own font: its window font with the description applied.
void gdi_set_static_font(CxStatic& control, const gdi_font_desc& desc);

// Transparency (saving the template's style the first time, the static
// made owner-drawn), background, text and shadow colours and the font.
void gdi_apply_static_look(CxStatic& control, const CxStaticLook& look);

// Transparency, background and text colours, the three image strips and
// the font (the button's window font with the description applied).
void gdi_apply_button_look(CxTextButton& button, const CxButtonLook& look);
