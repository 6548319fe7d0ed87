// The caption band of the skinned windows: the left part with the program's
// mark and the wordmark (469, 181 x 42), the middle that is stretched (470,
// 1 x 42) and the right part (471, 49 x 42), the top corners rounded; and
// the caption buttons (478, 132 x 21: minimise and close, each normal, hot
// and pressed).

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include "art.h"

namespace art {

namespace {

constexpr int height = 42;
constexpr double corner = 4.0;

// The band is one gradient with a light line at its top edge.
QColor band_at(int y)
{
    if (y == 0)
        return rgb(0x6AA6D2);
    return vertical(rgb(0x3380B3), rgb(0x1B5784), double(y - 1) / (height - 2));
}

// A piece of the band; `round_left`/`round_right` round that top corner.
QImage band(int w, bool round_left, bool round_right)
{
    QImage img = round_left || round_right ? canvas(w, height) : opaque(w, height);
    // The rounded corner is cut from a rectangle that reaches past the
    // piece's far side.
    QRectF shape(round_left ? 0 : -100, 0, w + (round_left ? 0 : 100) + (round_right ? 0 : 100), height + 100);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < w; ++x) {
            double a = coverage(rounded_distance(x + 0.5, y + 0.5, shape, corner));
            img.setPixelColor(x, y, with_alpha(band_at(y), a));
        }
    return img;
}

void wordmark(QImage& img)
{
    QPainter p(&img);
    prepare(p);
    program_mark(p, QPointF(22, 21), 7.5, 2.3, Qt::white);

    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(18);
    f.setHintingPreference(QFont::PreferNoHinting);
    QPainterPath text;
    text.addText(QPointF(38, 27.5), f, QStringLiteral("Tarnell"));
    p.setPen(Qt::NoPen);
    p.setBrush(with_alpha(rgb(0x0C3656), 0.55));
    p.drawPath(text.translated(0, 1));
    p.setBrush(Qt::white);
    p.drawPath(text);
}

void caption_button(QPainter& p, int cell, bool close, int state)
{
    const QRectF box(cell * 22, 0, 22, 21);
    if (state > 0) {
        QColor bg = close ? (state == 1 ? rgb(0xE0483F) : rgb(0xB3342D))
                          : with_alpha(Qt::white, state == 1 ? 0.24 : 0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
    }
    QColor glyph = with_alpha(Qt::white, state == 0 ? 0.92 : 1.0);
    p.setPen(QPen(glyph, 1.6, Qt::SolidLine, Qt::RoundCap));
    const double x = box.left(), dy = state == 2 ? 0.5 : 0;
    if (close) {
        p.drawLine(QPointF(x + 7, 6.5 + dy), QPointF(x + 15, 14.5 + dy));
        p.drawLine(QPointF(x + 15, 6.5 + dy), QPointF(x + 7, 14.5 + dy));
    } else {
        p.drawLine(QPointF(x + 7, 14.5 + dy), QPointF(x + 15, 14.5 + dy));
    }
}

} // namespace

void draw_caption(output& out)
{
    QImage left = band(181, true, false);
    wordmark(left);
    out.add(469, left, true);
    out.add(470, band(1, false, false), false);
    out.add(471, band(49, false, true), true);

    QImage buttons = canvas(132, 21);
    {
        QPainter p(&buttons);
        prepare(p);
        for (int state = 0; state < 3; ++state) {
            caption_button(p, state, false, state);
            caption_button(p, 3 + state, true, state);
        }
    }
    out.add(478, buttons, true);
}

} // namespace art
