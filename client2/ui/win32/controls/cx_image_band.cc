/*
 * Fills a band from a skin record and keeps the record's address, so the record must outlive the
 * band.
 */
#include "client2/ui/win32/controls/cx_image_band.h"

bool gdi_load_band(CxImageBand& band, const CxBandLook& look)
{
    band.look = &look;
    bool loaded = false;
    for (int i = 0; i < 3; ++i)
        loaded = band.images[i].Load(look.image_ids[i]);
    return loaded;
}
