#pragma once

// Drawing helpers of the windows: fonts by description, the alpha fix-up of
// images that text was drawn into, the colour conversion and the
// three-image band. GUI thread only.

#include <QColor>
#include <QFont>

#include <cstdint>

class QImage;
class QPainter;
class QRect;
class QWidget;
struct CxAlphaBitmap;

// The face of the windows' own drawn texts: the desktop's default sans
// font (fontconfig's, as the application font carries it).
extern const char* const gdi_default_face;

// A font of the given point size, face ("" or gdi_default_face for the
// default sans font), weight (400 normal, 700 bold) and underline, for the
// window's screen.
QFont gdi_create_font(const QWidget* window, int point_size, const char* face, int weight, bool underline);

// What a skin record says of a font; every field at 0 (or "") keeps what the
// base font has. The faces "Segoe" and "Arial" stand for the desktop's sans
// family.
struct gdi_font_desc {
    int32_t points = 0;
    char face[32] = {};
    int32_t weight = 0;    // 400 normal, 700 bold
    int32_t underline = 0; // not 0: underlined
};

// The base font with the description applied.
QFont gdi_create_font(const QFont& base, const gdi_font_desc& desc);
// The same over the window's font (the application's font for null).
QFont gdi_create_font(const QWidget* window, const gdi_font_desc& desc);

// Makes every pixel of the rectangle (clipped to the image) fully opaque;
// the colour bytes stay as they are.
void gdi_make_opaque(QImage& image, const QRect& rect);

// The windows' colour words are COLORREFs, 0x00BBGGRR (red in the low byte),
// as the settings, the skin records and the mark-up store them; these two are
// the one conversion to and from Qt's colours.
QColor gdi_color(uint32_t colorref);
uint32_t gdi_colorref(const QColor& color);

// A band of three images along the rectangle's top: the left image at the
// top-left corner and the right image flush with the right edge, each in
// its own size, the middle image stretched between them at its own height;
// all blended with their alpha. The rectangle's bottom is not used.
void gdi_draw_band(QPainter& dc, const QRect& rect, const CxAlphaBitmap images[3]);
