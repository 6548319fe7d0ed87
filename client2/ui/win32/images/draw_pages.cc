// The Preferences window's page icons (242, 192 x 32, alpha): six 32 x 32
// cells side by side, drawn as light line art in the page list's own
// colours, so that they read on its slate background and on its lighter
// selected entry alike. The list uses the first three (information,
// security, settings); the others are a network, a set of sliders and a
// magnifier, in the same hand.

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "art.h"

namespace art {

namespace {

// The list's text colour and its selected text, white.
const QColor line = rgb(0xB8BCC5);
const QColor light = Qt::white;
const QColor accent = rgb(0x6FB3E8); // a lighter form of the program's blue

QPen pen(const QColor& c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

void info(QPainter& p)
{
    p.setPen(pen(line, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16, 16), 12.5, 12.5);
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    p.drawEllipse(QPointF(16, 9.5), 2.1, 2.1);
    p.drawRoundedRect(QRectF(14.2, 13.5, 3.6, 11), 1.4, 1.4);
}

void security(QPainter& p)
{
    p.setPen(pen(line, 2.6));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(10, 15);
    shackle.lineTo(10, 10.5);
    shackle.arcTo(QRectF(10, 4.5, 12, 12), 180, -180);
    shackle.lineTo(22, 15);
    p.drawPath(shackle);
    p.setPen(pen(line.darker(130), 1));
    p.setBrush(line);
    p.drawRoundedRect(QRectF(6.5, 14.5, 19, 14), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(accent.darker(160));
    p.drawEllipse(QPointF(16, 20.5), 2.2, 2.2);
    p.drawRect(QRectF(15.1, 21, 1.8, 4.2));
}

void settings(QPainter& p)
{
    // A gear of eight teeth round a hole.
    QPainterPath gear;
    constexpr int teeth = 8;
    const double inner = 9.5, outer = 13.5;
    for (int i = 0; i < teeth * 4; ++i) {
        const double a = (i - 0.5) * M_PI * 2 / (teeth * 4);
        const double r = (i % 4 == 1 || i % 4 == 2) ? outer : inner;
        const QPointF pt(16 + r * std::cos(a), 16 + r * std::sin(a));
        if (i == 0)
            gear.moveTo(pt);
        else
            gear.lineTo(pt);
    }
    gear.closeSubpath();
    gear.addEllipse(QPointF(16, 16), 4.2, 4.2);
    gear.setFillRule(Qt::OddEvenFill);
    p.setPen(pen(line.darker(130), 1));
    p.setBrush(line);
    p.drawPath(gear);
}

void network(QPainter& p)
{
    const QPointF a(16, 7), b(7, 24), c(25, 24);
    p.setPen(pen(line, 2));
    p.drawLine(a, b);
    p.drawLine(b, c);
    p.drawLine(c, a);
    p.setPen(pen(line.darker(130), 1));
    p.setBrush(light);
    for (QPointF n : {a, b, c})
        p.drawEllipse(n, 4, 4);
    p.setBrush(accent);
    p.drawEllipse(a, 2, 2);
}

void sliders(QPainter& p)
{
    const double knob[] = {20, 11, 17};
    for (int i = 0; i < 3; ++i) {
        const double y = 8 + i * 8;
        p.setPen(pen(line, 2.2));
        p.drawLine(QPointF(5, y), QPointF(27, y));
        p.setPen(pen(line.darker(130), 1));
        p.setBrush(i == 1 ? accent : light);
        p.drawRoundedRect(QRectF(knob[i] - 3, y - 3.5, 6, 7), 1.5, 1.5);
    }
}

void magnifier(QPainter& p)
{
    p.setPen(pen(line, 3.4));
    p.drawLine(QPointF(19.5, 19.5), QPointF(27, 27));
    p.setPen(pen(line, 2.4));
    p.setBrush(with_alpha(accent, 0.35));
    p.drawEllipse(QPointF(13, 13), 8.5, 8.5);
}

} // namespace

void draw_pages(output& out)
{
    constexpr int cell = 32;
    void (*const cells[])(QPainter&) = {info, security, settings, network, sliders, magnifier};
    QImage img = canvas(cell * int(std::size(cells)), cell);
    QPainter p(&img);
    prepare(p);
    for (size_t i = 0; i < std::size(cells); ++i) {
        p.save();
        p.translate(double(i) * cell, 0);
        p.setClipRect(0, 0, cell, cell);
        cells[i](p);
        p.restore();
    }
    p.end();
    out.add(242, img, true);
}

} // namespace art
