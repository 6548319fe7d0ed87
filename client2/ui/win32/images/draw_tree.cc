// The network tree's pictures: the network strip (585, ten 22 x 22 frames),
// the member strip (586, thirteen 18 x 18 frames), the busy spinner (587,
// twelve 12 x 12 frames), the picture loaded with them (635, 22 x 22), and
// the bands behind network rows (26 high, left cap 4, middle 1, right cap
// 4): online 588 to 590, online selected 591 to 593, offline 597 to 599,
// offline selected 600 to 602.

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "art.h"

namespace art {

namespace {

const QColor teal = rgb(0x1FA89A);
const QColor light_teal = rgb(0x79D3C8);
const QColor orange = rgb(0xF08A24);

// The expand button: a small round button with a chevron, up or down.
void expand_button(QPainter& p, QPointF c, bool down)
{
    QLinearGradient g(0, c.y() - 7, 0, c.y() + 7);
    g.setColorAt(0, rgb(0xFFFFFF));
    g.setColorAt(1, rgb(0xDDE8F1));
    p.setPen(QPen(rgb(0x97B4CB), 1));
    p.setBrush(g);
    p.drawEllipse(c, 7, 7);
    QPainterPath chevron;
    double s = down ? 1 : -1;
    chevron.moveTo(c.x() - 3.2, c.y() - 1.4 * s);
    chevron.lineTo(c.x(), c.y() + 1.8 * s);
    chevron.lineTo(c.x() + 3.2, c.y() - 1.4 * s);
    p.setPen(QPen(rgb(0x2C6A9A), 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);
}

QImage network_strip()
{
    constexpr int f = 22;
    QImage img = canvas(10 * f, f);
    QPainter p(&img);
    prepare(p);
    auto centre = [](int frame) { return QPointF(frame * f + f / 2.0, f / 2.0); };
    glossy_dot(p, centre(1), 6, skin::grey);
    glossy_dot(p, centre(2), 6, skin::green);
    glossy_dot(p, centre(3), 6, skin::red);
    warning_sign(p, QRectF(4 * f + 2, 2.5, 18, 17));
    speech_bubble(p, QRectF(5 * f + 2, 2, 18, 18), skin::brand, Qt::white);
    expand_button(p, centre(6), false);
    expand_button(p, centre(7), true);
    return img;
}

// Traffic: two arcs on each side of the dot.
void waves(QPainter& p, QPointF c, const QColor& colour)
{
    p.setPen(QPen(with_alpha(colour.darker(110), 0.9), 1.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (double r : {5.6, 7.9}) {
        QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
        p.drawArc(box, -40 * 16, 80 * 16);
        p.drawArc(box, 140 * 16, 80 * 16);
    }
}

// A request that waits for an answer: an hourglass with its sand run half
// down, drawn symmetric about the frame's middle column. A check mark would
// read as a request already approved.
void hourglass(QPainter& p, double frame_left, const QColor& colour)
{
    const double cx = frame_left + 9, l = cx - 4.5, r = cx + 4.5, t = 2.5, b = 15.5;
    QPainterPath glass;
    glass.moveTo(l + 0.5, t);
    glass.lineTo(r - 0.5, t);
    glass.cubicTo(r - 0.5, 7, cx + 0.8, 8, cx + 0.8, 9);
    glass.cubicTo(cx + 0.8, 10, r - 0.5, 11, r - 0.5, b);
    glass.lineTo(l + 0.5, b);
    glass.cubicTo(l + 0.5, 11, cx - 0.8, 10, cx - 0.8, 9);
    glass.cubicTo(cx - 0.8, 8, l + 0.5, 7, l + 0.5, t);
    glass.closeSubpath();
    p.save();
    p.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(glass);
    // The sand: a little left above the neck, a heap below it.
    p.setPen(Qt::NoPen);
    p.setBrush(with_alpha(colour, 0.85));
    QPainterPath sand;
    sand.moveTo(cx - 2, 6.2);
    sand.lineTo(cx + 2, 6.2);
    sand.lineTo(cx, 8.4);
    sand.closeSubpath();
    sand.moveTo(cx, 11.5);
    sand.lineTo(cx + 3.2, b - 0.8);
    sand.lineTo(cx - 3.2, b - 0.8);
    sand.closeSubpath();
    p.drawPath(sand);
    // The caps across the top and the bottom.
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(l - 0.5, t - 0.5), QPointF(r + 0.5, t - 0.5));
    p.drawLine(QPointF(l - 0.5, b + 0.5), QPointF(r + 0.5, b + 0.5));
    p.restore();
}

QImage member_strip()
{
    constexpr int f = 18;
    QImage img = canvas(13 * f, f);
    QPainter p(&img);
    prepare(p);
    auto centre = [](int frame) { return QPointF(frame * f + f / 2.0, f / 2.0); };
    const QColor dots[] = {skin::green, teal, light_teal, skin::red, orange, skin::grey};
    for (int i = 0; i < 6; ++i)
        glossy_dot(p, centre(1 + i), 5, dots[i]);
    speech_bubble(p, QRectF(7 * f + 1.5, 1.5, 15, 15), skin::brand, Qt::white);
    hourglass(p, 8 * f, skin::brand);
    warning_sign(p, QRectF(9 * f + 1.5, 2, 15, 14));
    for (int i = 0; i < 3; ++i) {
        glossy_dot(p, centre(10 + i), 3.8, dots[i]);
        waves(p, centre(10 + i), dots[i]);
    }
    return img;
}

// Dots round a circle like a comet: the lead large and dark, the tail
// smaller and fainter; frame n moves the lead on by one twelfth.
QImage spinner()
{
    constexpr int f = 12;
    QImage img = canvas(12 * f, f);
    QPainter p(&img);
    prepare(p);
    p.setPen(Qt::NoPen);
    for (int frame = 0; frame < 12; ++frame)
        for (int age = 0; age < 9; ++age) {
            double angle = (frame - age) * M_PI / 6 - M_PI / 2;
            double t = age / 9.0;
            QPointF c(frame * f + 6 + 4.1 * std::cos(angle), 6 + 4.1 * std::sin(angle));
            p.setBrush(with_alpha(skin::brand_dark, 1.0 - t * 0.8));
            double r = 1.55 - t * 0.9;
            p.drawEllipse(c, r, r);
        }
    return img;
}

// A globe: the network a gateway opens up.
QImage globe()
{
    QImage img = canvas(22, 22);
    QPainter p(&img);
    prepare(p);
    // Centred on a pixel, so the grid lines are crisp.
    QPointF c(10.5, 10.5);
    QLinearGradient g(0, 3, 0, 19);
    g.setColorAt(0, rgb(0x5AAEE8));
    g.setColorAt(1, skin::brand_dark);
    p.setPen(QPen(rgb(0x134A75), 1));
    p.setBrush(g);
    p.drawEllipse(c, 8, 8);
    p.setPen(QPen(with_alpha(Qt::white, 0.85), 1.1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 3.5, 7.5);
    p.drawLine(QPointF(3, 10.5), QPointF(18, 10.5));
    p.drawLine(QPointF(10.5, 3), QPointF(10.5, 18));
    p.drawLine(QPointF(4.5, 6.5), QPointF(16.5, 6.5));
    p.drawLine(QPointF(4.5, 14.5), QPointF(16.5, 14.5));
    return img;
}

struct band_look {
    uint32_t top, bottom, border;
};

// One row band drawn whole, 9 pixels wide, and cut into caps and middle.
// The rows are filled white before the band is drawn, so the opaque middle
// is made over white.
QImage band(const band_look& look, bool over_white)
{
    constexpr int w = 9, h = 26;
    QImage img = over_white ? opaque(w, h) : canvas(w, h);
    QPainter p(&img);
    prepare(p);
    QRectF r(0.5, 0.5, w - 1, h - 1);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, rgb(look.top));
    g.setColorAt(1, rgb(look.bottom));
    p.setPen(QPen(rgb(look.border), 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 3, 3);
    p.setPen(QPen(with_alpha(Qt::white, 0.7), 1));
    p.drawLine(QPointF(2, 1.5), QPointF(w - 2, 1.5));
    return img;
}

void add_band(output& out, int first_id, const band_look& look)
{
    QImage caps = band(look, false), middle = band(look, true);
    out.add(first_id, caps.copy(0, 0, 4, 26), true);
    out.add(first_id + 1, middle.copy(4, 0, 1, 26), false);
    out.add(first_id + 2, caps.copy(5, 0, 4, 26), true);
}

} // namespace

void draw_tree(output& out)
{
    out.add(585, network_strip(), true);
    out.add(586, member_strip(), true);
    out.add(587, spinner(), true);
    out.add(635, globe(), true);

    add_band(out, 588, {0xF4F9FD, 0xDCEBF5, 0xBCD5E7});  // online
    add_band(out, 591, {0xD8EAF8, 0xB3D3EE, 0x6FA6D4});  // online, selected
    add_band(out, 597, {0xF7F7F7, 0xE6E8EA, 0xD0D4D8});  // offline
    add_band(out, 600, {0xE6ECF1, 0xCCD6E0, 0x9AAFC2});  // offline, selected
}

} // namespace art
