#pragma once

// A band of three images (left, stretched middle, right) named by a skin
// record, as the main window's first-start arrow and the text buttons use
// them. GUI thread only.

#include <QRect>

#include <cstdint>

#include "client2/ui/win32/controls/cx_alpha_bitmap.h"

// The skin's record of a band: where the layout puts it (its anchor flags
// and margins: left, top, right, bottom) and its three image ids.
struct CxBandLook {
    uint32_t anchor = 0;
    int margins[4] = {};
    uint32_t image_ids[3] = {};
};

struct CxImageBand {
    const CxBandLook* look = nullptr; // the record it was loaded from
    QRect rect;
    CxAlphaBitmap images[3]; // left, middle, right
};

// Loads the record's three images into the band and remembers the record;
// true when the right image loaded.
bool gdi_load_band(CxImageBand& band, const CxBandLook& look);
