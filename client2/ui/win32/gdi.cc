/*
 * Creates fonts, repairs the alpha of 32-bit images and converts between COLORREF words and Qt
 * colours.
 */
#include "client2/ui/win32/gdi.h"

#include <QApplication>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <cstring>

const char* const gdi_default_face = "Segoe";

QFont gdi_create_font(const QWidget* window, int point_size, const char* face, int weight, bool underline)
{
    QFont f = window ? window->font() : QApplication::font();
    // A null, empty or default face takes the application font's family, even if the window's own
    // font differs.
    if (face && *face && strcmp(face, gdi_default_face) != 0)
        f.setFamily(QString::fromUtf8(face));
    else
        f.setFamily(QApplication::font().family());
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(point_size);
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setUnderline(underline);
    return f;
}

void gdi_make_opaque(QImage& image, const QRect& rect)
{
    // The loop treats each pixel as one 32-bit word with alpha on top, so other depths are left
    // untouched.
    if (image.depth() != 32)
        return;
    QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            line[x] |= 0xFF000000u;
    }
}

// For example, 0x00BF7F2A gives red 0x2A, green 0x7F and blue 0xBF; the top byte is ignored.
QColor gdi_color(uint32_t colorref)
{
    return QColor(colorref & 0xFF, colorref >> 8 & 0xFF, colorref >> 16 & 0xFF);
}

uint32_t gdi_colorref(const QColor& color)
{
    return uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16;
}
