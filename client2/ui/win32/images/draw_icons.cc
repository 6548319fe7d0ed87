// The window icon (129), the status icons of the tray and the title (132 to
// 140), the tray's blink picture (142), each as a set of 16, 22, 24, 32 and
// 48 pixels drawn for its size, and the small warning sign of the dialogs
// (239, 16 x 16), and the tunnel list's two link-state dots (1236, 32 x 16).
//
// Every icon is a rounded tile: blue while the program is online or on its
// way, grey when offline, with the program's mark in white. The connecting
// states leave the mark's ring open (half, then three quarters), a lost
// connection colours it amber, and the blink picture shows a speech bubble.

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

#include "art.h"

namespace art {

namespace {

constexpr int sizes[] = {16, 22, 24, 32, 48};

enum class tile { blue, grey };

void draw_tile(QPainter& p, int s, tile t)
{
    const QColor top = t == tile::blue ? rgb(0x4A9FDB) : rgb(0xB5BCC2);
    const QColor bottom = t == tile::blue ? rgb(0x1A5F96) : rgb(0x6D767E);
    const double inset = 0.5;
    QRectF r(inset, inset, s - 2 * inset, s - 2 * inset);
    const double radius = s * 0.22;
    QLinearGradient g(0, 0, 0, s);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(bottom.darker(125), 1));
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
    // From 24 pixels on, a thin light line inside the edge gives the tile
    // its depth; smaller, it would only blur the edge.
    if (s >= 24) {
        p.setPen(QPen(with_alpha(Qt::white, 0.3), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
}

// The mark centred on the tile. The ring's edges lie on whole pixels from
// the centre (the sizes are even), so it stays crisp at 16.
void draw_tile_mark(QPainter& p, int s, const QColor& colour, double sweep)
{
    const double c = s / 2.0;
    const int outer = int(std::lround(s * 0.32));
    const int width = std::max(2, int(std::lround(s * 0.1)));
    program_mark(p, QPointF(c, c), outer - width / 2.0, width, colour, sweep);
}

QImage icon(int s, tile t, const QColor& mark, double sweep)
{
    QImage img = canvas(s, s);
    QPainter p(&img);
    prepare(p);
    draw_tile(p, s, t);
    draw_tile_mark(p, s, mark, sweep);
    return img;
}

QImage blink_icon(int s)
{
    QImage img = canvas(s, s);
    QPainter p(&img);
    prepare(p);
    draw_tile(p, s, tile::blue);
    double m = s * 0.16;
    speech_bubble(p, QRectF(m, m, s - 2 * m, s - 2 * m), Qt::white, skin::brand);
    return img;
}

} // namespace

void draw_icons(output& out)
{
    const QColor white = Qt::white;
    for (int s : sizes) {
        out.add_icon(129, icon(s, tile::blue, white, 360));
        out.add_icon(132, icon(s, tile::blue, white, 360));    // ready
        out.add_icon(134, icon(s, tile::blue, white, 270));    // probing, setting up, synchronising
        out.add_icon(136, icon(s, tile::blue, white, 180));    // connecting and logging in
        out.add_icon(138, icon(s, tile::blue, rgb(0xFFC640), 360)); // reconnecting
        out.add_icon(140, icon(s, tile::grey, white, 360));    // offline
        out.add_icon(142, blink_icon(s));
    }

    QImage warning = canvas(16, 16);
    {
        QPainter p(&warning);
        prepare(p);
        warning_sign(p, QRectF(0, 0.5, 16, 15.5));
    }
    out.add(239, warning, true);

    // The tunnel list's link states: a grey dot for a link that carries
    // nothing, a green one for the active link, side by side.
    QImage links = canvas(32, 16);
    {
        QPainter p(&links);
        prepare(p);
        glossy_dot(p, QPointF(8, 8), 5, skin::grey);
        glossy_dot(p, QPointF(24, 8), 5, skin::green);
    }
    out.add(1236, links, true);
}

} // namespace art
