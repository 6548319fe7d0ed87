/*
 * Turns GDI-style fonts, colours and image bands into their Qt counterparts. Both ways of building
 * a font start from an existing one and replace certain face names with the application's own
 * family. Colours are converted to and from a COLORREF, which holds red in its lowest byte. The
 * remaining helpers work on pixels, forcing alpha in an image or drawing a three-part band.
 */
#include "client2/ui/win32/controls/gdi.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QWidget>

#include <cstring>

#include "client2/ui/win32/controls/cx_alpha_bitmap.h"

const char* const gdi_default_face = "Segoe";

namespace {

// The skin names faces of the system it was drawn for; here they are the
// desktop's sans family.
bool is_desktop_face(const char* face)
{
    return strcmp(face, gdi_default_face) == 0 || strcmp(face, "Arial") == 0;
}

} // namespace

QFont gdi_create_font(const QWidget* window, int point_size, const char* face, int weight, bool underline)
{
    QFont f = window ? window->font() : QApplication::font();
    if (face && *face && !is_desktop_face(face))
        f.setFamily(QString::fromUtf8(face));
    else
        f.setFamily(QApplication::font().family());
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(point_size);
    // The number is passed on unconverted, so it must be a valid weight on QFont's own scale.
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setUnderline(underline);
    return f;
}

QFont gdi_create_font(const QFont& base, const gdi_font_desc& desc)
{
    QFont f = base;
    // A zero or empty field keeps what the base font has.
    if (desc.weight != 0)
        f.setWeight(static_cast<QFont::Weight>(desc.weight));
    if (desc.points != 0)
        f.setPointSize(desc.points);
    if (desc.face[0]) {
        char face[sizeof desc.face];
        memcpy(face, desc.face, sizeof face);
        // The stored name may fill its array without a terminator; ending the copy here bounds the
        // string functions below.
        face[sizeof face - 1] = 0;
        if (is_desktop_face(face)) {
            f.setFamily(QApplication::font().family());
            f.setStyleHint(QFont::SansSerif);
        } else {
            f.setFamily(QString::fromUtf8(face));
        }
    }
    // Underlining can only be added: a 0 leaves an underlined base font underlined.
    if (desc.underline != 0)
        f.setUnderline(true);
    return f;
}

QFont gdi_create_font(const QWidget* window, const gdi_font_desc& desc)
{
    return gdi_create_font(window ? window->font() : QApplication::font(), desc);
}

void gdi_make_opaque(QImage& image, const QRect& rect)
{
    if (image.depth() != 32)
        return;
    // Clipping keeps the writes inside the image; an empty overlap makes the loops run zero times.
    QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            line[x] |= 0xFF000000u;
    }
}

QColor gdi_color(uint32_t colorref)
{
    // 0x00FF8000 gives red 0, green 128 and blue 255.
    return QColor(colorref & 0xFF, colorref >> 8 & 0xFF, colorref >> 16 & 0xFF);
}

uint32_t gdi_colorref(const QColor& color)
{
    return uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16;
}

void gdi_draw_band(QPainter& dc, const QRect& rect, const CxAlphaBitmap images[3])
{
    const CxAlphaBitmap &left = images[0], &middle = images[1], &right = images[2];
    // x1 is one past the last column. For left 10, width 100 and ends 8 wide, the middle runs from
    // 18 up to 102, 84 pixels.
    const int x0 = rect.left(), x1 = rect.left() + rect.width(), y = rect.top();
    left.Draw(dc, x0, y, left.width, left.height);
    int mid_left = x0 + left.width, mid_right = x1 - right.width;
    // When the ends meet or overlap, no room is left for the middle; the right end, drawn last,
    // then covers the left.
    if (mid_right > mid_left)
        middle.Draw(dc, mid_left, y, mid_right - mid_left, middle.height);
    right.Draw(dc, x1 - right.width, y, right.width, right.height);
}
