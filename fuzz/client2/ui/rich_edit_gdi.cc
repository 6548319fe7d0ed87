// The one drawing helper that the rich text control takes from gdi.cc,
// whose other helpers draw the windows' skin images out of the program's
// resources. The fuzz tree builds the control alone, without the windows
// and their resources, so the colour conversion is written here as gdi.cc
// has it.

#include "client2/ui/win32/controls/gdi.h"

QColor gdi_color(uint32_t colorref)
{
    return QColor(colorref & 0xFF, colorref >> 8 & 0xFF, colorref >> 16 & 0xFF);
}
