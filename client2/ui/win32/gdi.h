#pragma once

// Drawing helpers of the windows: fonts by description and the alpha fix-up
// of images that text was drawn into. GUI thread only.

#include <QColor>
#include <QFont>

#include <cstdint>

class QImage;
class QRect;
class QWidget;

// The face of the windows' own drawn texts: the desktop's default sans
// font (fontconfig's, as the application font carries it).
extern const char* const gdi_default_face;

// A font of the given point size, face ("" or gdi_default_face for the
// default sans font), weight (400 normal, 700 bold) and underline, for the
// window's screen.
QFont gdi_create_font(const QWidget* window, int point_size, const char* face, int weight, bool underline);

// Makes every pixel of the rectangle (clipped to the image) fully opaque;
// the colour bytes stay as they are.
void gdi_make_opaque(QImage& image, const QRect& rect);

// The windows' colour words are COLORREFs, 0x00BBGGRR (red in the low byte),
// as the settings, the skin records and the mark-up store them; these two are
// the one conversion to and from Qt's colours.
QColor gdi_color(uint32_t colorref);
uint32_t gdi_colorref(const QColor& color);
