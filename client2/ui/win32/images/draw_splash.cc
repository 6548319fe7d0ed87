// The start-up window's pill: a left cap with the program's mark (594), a
// middle band that is stretched under the text (595) and a right cap (596).
// The three pieces share one vertical gradient and one outline, so any band
// width joins without a seam.

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "art.h"

namespace art {

namespace {

constexpr int height = 42;
constexpr double radius = 5.0;

const QColor fill_top(0xFB, 0xFD, 0xFE);
const QColor fill_bottom(0xDA, 0xE7, 0xEF);
const QColor outline(0x5E, 0x8C, 0xAA);
const QColor mark(0x00, 0x66, 0x99);

QColor fill_at(int y) { return mix(fill_top, fill_bottom, double(y) / (height - 1)); }

// One pixel of the pill whose rounded ends are at `left` and `right`: the
// outline within a pixel of the edge, the gradient inside, alpha from the
// coverage of the edge.
QColor pill_pixel(int x, int y, double left, double right)
{
    double d = rounded_distance(x + 0.5, y + 0.5, QRectF(left, 0, right - left, height), radius);
    QColor c = d > -1.0 ? outline : fill_at(y);
    c.setAlphaF(float(coverage(d)));
    return c;
}

QImage pill(int w, double left, double right)
{
    QImage img = canvas(w, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, pill_pixel(x, y, left, right));
    return img;
}

} // namespace

void draw_splash(output& out)
{
    // 594: left cap, 34 x 42, with alpha. The pill's right end lies far away.
    QImage left = pill(34, 0, 1000);
    {
        QPainter p(&left);
        prepare(p);
        program_mark(p, QPointF(19, height / 2.0), 7.5, 1.9, mark);
    }
    out.add(594, left, true);

    // 595: middle band, 1 x 42, opaque.
    QImage band = opaque(1, height);
    for (int y = 0; y < height; ++y)
        band.setPixelColor(0, y, y == 0 || y == height - 1 ? outline : fill_at(y));
    out.add(595, band, false);

    // 596: right cap, 5 x 42, with alpha.
    out.add(596, pill(5, -1000, 5), true);
}

} // namespace art
