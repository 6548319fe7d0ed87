// The main window's buttons: the power button (584, 216 x 36: six round
// 36 x 36 cells, off normal, hot, pressed, then on normal, hot, pressed) and
// the text buttons of the informational panels (605 left, 4 x 78; 607
// middle, 1 x 78; 610 right, 4 x 78: rows normal, hover and pressed of 26).

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

#include "art.h"

namespace art {

namespace {

struct power_look {
    QColor top, bottom, ring, glyph;
};

// Off is a silver button with a grey symbol that turns blue under the
// pointer; on is green with a white symbol. Pressed turns the gradient over.
power_look power_state(bool on, int state)
{
    if (!on) {
        if (state == 0)
            return {rgb(0xFDFEFE), rgb(0xD2DCE4), rgb(0x8EA3B4), rgb(0x5D7080)};
        if (state == 1)
            return {rgb(0xFFFFFF), rgb(0xDCE8F2), rgb(0x5B9ACB), rgb(0x1F70B0)};
        return {rgb(0xCBD6DF), rgb(0xF0F4F7), rgb(0x5B87AA), rgb(0x1A5F96)};
    }
    if (state == 0)
        return {rgb(0x72CF66), rgb(0x2E983A), rgb(0x23742C), Qt::white};
    if (state == 1)
        return {rgb(0x8ADD7E), rgb(0x38AC45), rgb(0x23742C), Qt::white};
    return {rgb(0x2B8A35), rgb(0x55BA5F), rgb(0x1E6426), rgb(0xE8F5E9)};
}

void power_cell(QPainter& p, int cell, bool on, int state)
{
    const power_look look = power_state(on, state);
    const double cx = cell * 36 + 18, cy = 17, r = 14.5;
    // A soft shadow under the button lifts it off the header.
    QRadialGradient shade(cx, cy + 2.2, r + 2.5);
    shade.setColorAt(0.8, with_alpha(rgb(0x0B2E48), state == 2 ? 0.18 : 0.32));
    shade.setColorAt(1, with_alpha(rgb(0x0B2E48), 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(QPointF(cx, cy + 2.2), r + 2.5, r + 2.5);

    if (state == 1) {
        // The hot look glows round its ring.
        QRadialGradient glow(cx, cy, r + 3);
        QColor g = on ? rgb(0x7BE06E) : rgb(0x64AEE6);
        glow.setColorAt(0.8, with_alpha(g, 0.55));
        glow.setColorAt(1, with_alpha(g, 0));
        p.setBrush(glow);
        p.drawEllipse(QPointF(cx, cy), r + 3, r + 3);
    }

    QLinearGradient body(0, cy - r, 0, cy + r);
    body.setColorAt(0, look.top);
    body.setColorAt(1, look.bottom);
    p.setPen(QPen(look.ring, 1.2));
    p.setBrush(body);
    p.drawEllipse(QPointF(cx, cy), r, r);
    p.setPen(QPen(with_alpha(Qt::white, state == 2 ? 0.15 : 0.5), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(cx, cy), r - 1.4, r - 1.4);

    // The power symbol: a ring open at the top and a bar through the gap.
    const double dy = state == 2 ? 0.6 : 0, gr = 6.6;
    p.setPen(QPen(look.glyph, 2.3, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(cx - gr, cy + 0.8 + dy - gr, 2 * gr, 2 * gr), 120 * 16, 300 * 16);
    p.drawLine(QPointF(cx, cy - 8 + dy), QPointF(cx, cy - 0.8 + dy));
}

QImage power_strip()
{
    QImage img = canvas(216, 36);
    QPainter p(&img);
    prepare(p);
    for (int state = 0; state < 3; ++state) {
        power_cell(p, state, false, state);
        power_cell(p, 3 + state, true, state);
    }
    return img;
}

// The three rows drawn whole, 9 pixels wide, then cut: caps 4, middle 1.
// The middle is opaque and lies over the panel's white.
QImage text_buttons(bool over_white)
{
    constexpr int w = 9;
    QImage img = over_white ? opaque(w, 78) : canvas(w, 78);
    QPainter p(&img);
    prepare(p);
    struct look {
        uint32_t top, bottom, border;
    } looks[3] = {{0x3F95D6, 0x1F6CAE, 0x195C95}, {0x5AAAE4, 0x2A7EC2, 0x1C64A0}, {0x1C5F98, 0x2F7FC0, 0x154F80}};
    for (int row = 0; row < 3; ++row) {
        QRectF r(0.5, row * 26 + 0.5, w - 1, 25);
        QLinearGradient g(0, r.top(), 0, r.bottom());
        g.setColorAt(0, rgb(looks[row].top));
        g.setColorAt(1, rgb(looks[row].bottom));
        p.setPen(QPen(rgb(looks[row].border), 1));
        p.setBrush(g);
        p.drawRoundedRect(r, 4, 4);
        if (row != 2) {
            p.setPen(QPen(with_alpha(Qt::white, 0.35), 1));
            p.drawLine(QPointF(2, row * 26 + 1.5), QPointF(w - 2, row * 26 + 1.5));
        }
    }
    return img;
}

} // namespace

void draw_buttons(output& out)
{
    out.add(584, power_strip(), true);

    QImage caps = text_buttons(false), middle = text_buttons(true);
    out.add(605, caps.copy(0, 0, 4, 78), true);
    out.add(607, middle.copy(4, 0, 1, 78), false);
    out.add(610, caps.copy(5, 0, 4, 78), true);
}

} // namespace art
