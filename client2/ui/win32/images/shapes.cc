// Shapes that several image families draw: status dots, the warning sign,
// the speech bubble, the check mark and the program's mark. Each scales to
// the box it is given, so the 16-pixel and the 48-pixel pictures share one
// drawing.

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

#include "art.h"

namespace art {

void glossy_dot(QPainter& p, QPointF c, double r, const QColor& colour)
{
    p.save();
    // A sphere lit from the top left, with a darker rim that keeps it crisp
    // on white rows and on the coloured bands alike.
    QRadialGradient body(c.x() - r * 0.35, c.y() - r * 0.4, r * 1.6);
    body.setColorAt(0, colour.lighter(150));
    body.setColorAt(0.55, colour);
    body.setColorAt(1, colour.darker(135));
    p.setPen(QPen(colour.darker(150), std::max(0.8, r * 0.16)));
    p.setBrush(body);
    p.drawEllipse(c, r - 0.4, r - 0.4);
    QRadialGradient shine(c.x(), c.y() - r * 0.45, r * 0.7);
    shine.setColorAt(0, with_alpha(Qt::white, 0.75));
    shine.setColorAt(1, with_alpha(Qt::white, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawEllipse(QPointF(c.x(), c.y() - r * 0.42), r * 0.62, r * 0.42);
    p.restore();
}

void warning_sign(QPainter& p, const QRectF& box)
{
    p.save();
    const double s = box.width();
    const double lw = 1.0;
    // The base sits on a whole pixel row, so the bottom edge is crisp.
    const double base = std::floor(box.bottom()) - 0.5;
    QPainterPath tri;
    tri.moveTo(box.center().x(), box.top() + 0.8);
    tri.lineTo(box.right() - 0.6, base);
    tri.lineTo(box.left() + 0.6, base);
    tri.closeSubpath();
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, rgb(0xFFE070));
    fill.setColorAt(1, rgb(0xF4B21B));
    p.setPen(QPen(rgb(0xA8760A), lw, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(tri);
    // The exclamation mark.
    const double cx = box.center().x();
    const double bar = std::max(1.5, s * 0.13);
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(0x3A2C05));
    const double h = base - box.top();
    p.drawRoundedRect(QRectF(cx - bar / 2, box.top() + h * 0.36, bar, h * 0.34), bar / 3, bar / 3);
    p.drawEllipse(QPointF(cx, box.top() + h * 0.84), bar * 0.6, bar * 0.6);
    p.restore();
}

void speech_bubble(QPainter& p, const QRectF& box, const QColor& fill, const QColor& dots)
{
    p.save();
    const double s = box.width();
    QRectF body(box.left() + s * 0.04, box.top() + s * 0.1, s * 0.92, s * 0.62);
    QPainterPath path;
    path.addRoundedRect(body, s * 0.2, s * 0.2);
    QPainterPath tail;
    tail.moveTo(body.left() + s * 0.2, body.bottom() - 1);
    tail.lineTo(body.left() + s * 0.14, box.top() + s * 0.92);
    tail.lineTo(body.left() + s * 0.46, body.bottom() - 1);
    tail.closeSubpath();
    path = path.united(tail);
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, fill.lighter(125));
    g.setColorAt(1, fill);
    p.setPen(QPen(fill.darker(140), std::max(1.0, s / 18)));
    p.setBrush(g);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(dots);
    const double r = std::max(0.9, s * 0.07);
    for (int i = -1; i <= 1; ++i)
        p.drawEllipse(QPointF(body.center().x() + i * s * 0.24, body.center().y()), r, r);
    p.restore();
}

void check_mark(QPainter& p, const QRectF& box, const QColor& colour, double width)
{
    p.save();
    QPainterPath path;
    path.moveTo(box.left() + box.width() * 0.12, box.top() + box.height() * 0.55);
    path.lineTo(box.left() + box.width() * 0.4, box.top() + box.height() * 0.82);
    path.lineTo(box.left() + box.width() * 0.9, box.top() + box.height() * 0.18);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

void program_mark(QPainter& p, QPointF c, double r, double width, const QColor& colour, double sweep)
{
    p.save();
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QRectF ring(c.x() - r, c.y() - r, 2 * r, 2 * r);
    if (sweep >= 360)
        p.drawEllipse(ring);
    else
        p.drawArc(ring, 90 * 16, -int(sweep * 16)); // clockwise from the top
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const double dot = std::max(1.2, r * 0.38);
    p.drawEllipse(c, dot, dot);
    p.restore();
}

} // namespace art
