// The menu bar under the caption (483 to 485: left, middle, right, 27 high),
// the highlight of a hot bar item (486 to 488), the tab of the item whose
// popup is open (489 to 491), and the popup menus' separator (492, 1 x 4) and
// mark strip (493, 51 x 20: check, radio bullet, submenu arrow).
//
// The bar is dark with white texts; a hot item is a lighter rounded field
// on it; an open item is a tab in the popup's grey that joins the popup
// below it.

#include <QPainter>
#include <QPainterPath>

#include "art.h"

namespace art {

namespace {

constexpr int height = 27;

QColor bar_at(int y)
{
    if (y == height - 1)
        return rgb(0x0B2B43);
    return vertical(rgb(0x1E567C), rgb(0x123E5E), double(y) / (height - 2));
}

QImage bar(int w)
{
    QImage img = opaque(w, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, bar_at(y));
    return img;
}

// An item's field drawn whole, 11 pixels wide, then cut into its caps (5)
// and its middle (1), so the three pieces always join.
constexpr int cap = 5;
constexpr int whole = 2 * cap + 1;

QImage hot_item()
{
    QImage img = bar(whole);
    QPainter p(&img);
    prepare(p);
    QRectF field(0.5, 3.5, whole - 1, height - 7);
    QLinearGradient g(0, field.top(), 0, field.bottom());
    g.setColorAt(0, rgb(0x4288B8));
    g.setColorAt(1, rgb(0x2C6A97));
    p.setPen(QPen(with_alpha(rgb(0x7DB3DA), 0.8), 1));
    p.setBrush(g);
    p.drawRoundedRect(field, 3, 3);
    return img;
}

// The open item: the caps keep their alpha (the bar shows beside the tab's
// rounded corners), the middle is opaque over the bar.
QImage open_item(bool over_bar)
{
    QImage img = over_bar ? bar(whole) : canvas(whole, height);
    QPainter p(&img);
    prepare(p);
    QRectF tab(0.5, 2.5, whole - 1, height + 4);
    QLinearGradient g(0, tab.top(), 0, height);
    g.setColorAt(0, rgb(0x6E6E6E));
    g.setColorAt(1, skin::popup);
    p.setPen(QPen(with_alpha(Qt::black, 0.85), 1));
    p.setBrush(g);
    p.drawRoundedRect(tab, 3, 3);
    return img;
}

QImage piece(const QImage& img, int part)
{
    return part == 0 ? img.copy(0, 0, cap, height) : part == 1 ? img.copy(cap, 0, 1, height) : img.copy(cap + 1, 0, cap, height);
}

QImage marks()
{
    QImage img = canvas(51, 20);
    QPainter p(&img);
    prepare(p);
    check_mark(p, QRectF(4, 5.5, 9, 9), Qt::white, 1.8);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(17 + 8.5, 10), 3, 3);
    QPainterPath arrow;
    arrow.moveTo(34 + 6.5, 6);
    arrow.lineTo(34 + 11, 10);
    arrow.lineTo(34 + 6.5, 14);
    arrow.closeSubpath();
    p.drawPath(arrow);
    return img;
}

} // namespace

void draw_menus(output& out)
{
    // The bar's ends: a slightly darker outer column keeps the bar from
    // running into the window's outline.
    QImage left = bar(4), right = bar(4);
    for (int y = 0; y < height; ++y) {
        left.setPixelColor(0, y, bar_at(y).darker(115));
        right.setPixelColor(3, y, bar_at(y).darker(115));
    }
    out.add(483, left, false);
    out.add(484, bar(1), false);
    out.add(485, right, false);

    QImage hot = hot_item();
    for (int part = 0; part < 3; ++part)
        out.add(486 + part, piece(hot, part), false);

    QImage tab = open_item(false), tab_on_bar = open_item(true);
    out.add(489, piece(tab, 0), true);
    out.add(490, piece(tab_on_bar, 1), false);
    out.add(491, piece(tab, 2), true);

    QImage separator = opaque(1, 4);
    const uint32_t rows[4] = {0x4A4A4A, 0x333333, 0x656565, 0x4A4A4A};
    for (int y = 0; y < 4; ++y)
        separator.setPixelColor(0, y, rgb(rows[y]));
    out.add(492, separator, false);

    out.add(493, marks(), true);
}

} // namespace art
