/*
 * Passes the fields of a look record to a control's setters one after another. The font comes last
 * and is built over the font the control reports at that moment, so description fields left at 0
 * follow it.
 */
#include "client2/ui/win32/controls/gdi_look.h"

#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/controls/cx_text_button.h"

void gdi_set_static_font(CxStatic& control, const gdi_font_desc& desc)
{
    control.SetOwnFont(gdi_create_font(control.font(), desc));
}

void gdi_apply_static_look(CxStatic& control, const CxStaticLook& look)
{
    control.SetTransparent(look.transparent != 0);
    control.SetBkColor(look.background);
    control.SetTextColor(look.text);
    control.SetShadowColor(look.shadow);
    gdi_set_static_font(control, look.font);
}

void gdi_apply_button_look(CxTextButton& button, const CxButtonLook& look)
{
    button.SetTransparent(look.transparent != 0);
    button.SetBkColor(look.background);
    button.SetTextColor(look.text);
    // The order is left, middle, right, as in the record.
    button.SetImages(look.image_ids[0], look.image_ids[1], look.image_ids[2]);
    button.SetOwnFont(gdi_create_font(button.font(), look.font));
}
