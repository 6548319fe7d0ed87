// The main window's client area: the header behind the power button and the
// status texts (583, 1 x 54), the soft frame of the white tree panel (560 to
// 567: 9 x 9 corners, 1 x 9 and 9 x 1 edges), and the first-start arrow that
// points up at the power button (612 top, 22 x 23; 614 middle, 22 x 1; 616
// bottom, 22 x 10).

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "art.h"

namespace art {

namespace {

// The header fades from near white, where the texts stand, into the top
// colour of the window's gradient, which starts right under it.
QImage header()
{
    constexpr int h = 54;
    QImage img = opaque(1, h);
    for (int y = 0; y < h; ++y) {
        double t = double(y) / (h - 1);
        img.setPixelColor(0, y, mix(rgb(0xFDFEFF), skin::gradient_top, std::pow(t, 2.2)));
    }
    return img;
}

// The frame is drawn whole round a small panel and cut into its eight
// pieces. The panel rectangle P starts 9 pixels in; the window fills P grown
// by 4 in white before it draws the frame, so the frame's inner pixels lie
// over white and its outer ones over the gradient.
constexpr int edge = 9, inner = 20, whole = 2 * edge + inner;

QImage frame()
{
    const QRectF fill(edge - 4, edge - 4, inner + 8, inner + 8);
    const QRectF shadow_shape = fill.translated(0, 1);
    const QColor border = rgb(0x7EA2BC), shadow = rgb(0x06263D);
    QImage img = canvas(whole, whole);
    for (int y = 0; y < whole; ++y)
        for (int x = 0; x < whole; ++x) {
            double px = x + 0.5, py = y + 0.5;
            double d = rounded_distance(px, py, fill, 3);
            double panel = coverage(d), ring = panel - coverage(d + 1);
            double ds = rounded_distance(px, py, shadow_shape, 4);
            double shade = ds <= 0 ? 0.3 : 0.3 * std::exp(-ds * ds / 4.5);
            bool over_fill = fill.contains(px, py);
            if (!over_fill) {
                img.setPixelColor(x, y, with_alpha(shadow, shade));
                continue;
            }
            if (panel >= 1 && ring <= 0)
                continue; // the white fill shows as it is
            // Over the fill, outside the rounded panel: the pixel must look
            // like the shadowed gradient beside it, so it is painted opaque
            // in that colour (top and bottom lie at the gradient's ends).
            QColor back = y < whole / 2 ? skin::gradient_top : skin::gradient_bottom;
            QColor c = mix(back, shadow, shade);
            c = mix(c, Qt::white, panel);
            c = mix(c, border, ring);
            img.setPixelColor(x, y, c);
        }
    return img;
}

QImage arrow()
{
    constexpr int w = 22, h = 38;
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    QPainterPath head;
    head.moveTo(11, 0.8);
    head.lineTo(w - 0.8, 13.5);
    head.lineTo(0.8, 13.5);
    head.closeSubpath();
    QPainterPath shaft;
    shaft.addRoundedRect(QRectF(6.5, 10, 9, h - 10 - 0.8), 4.5, 4.5);
    QPainterPath path = head.united(shaft);
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0, rgb(0x54A8E4));
    g.setColorAt(1, rgb(0x2878B8));
    p.setPen(QPen(rgb(0x1D5C8F), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(g);
    p.drawPath(path);
    return img;
}

} // namespace

void draw_main_panel(output& out)
{
    out.add(583, header(), false);

    QImage f = frame();
    const int far = edge + inner, mid = edge + inner / 2;
    out.add(560, f.copy(0, 0, edge, edge), true);
    out.add(564, f.copy(mid, 0, 1, edge), true);
    out.add(561, f.copy(far, 0, edge, edge), true);
    out.add(565, f.copy(0, mid, edge, 1), true);
    out.add(566, f.copy(far, mid, edge, 1), true);
    out.add(562, f.copy(0, far, edge, edge), true);
    out.add(567, f.copy(mid, far, 1, edge), true);
    out.add(563, f.copy(far, far, edge, edge), true);

    QImage a = arrow();
    out.add(612, a.copy(0, 0, 22, 23), true);
    out.add(614, a.copy(0, 23, 22, 1), true);
    out.add(616, a.copy(0, a.height() - 10, 22, 10), true);
}

} // namespace art
