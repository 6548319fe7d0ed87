/*
 * Collects the pixels of a line into a list first and paints them with one call, so the integer
 * walk here, not the painter's line drawing, decides which pixels are set.
 */
#include "client2/ui/win32/controls/gdi_line.h"

#include <QPainter>
#include <QVector>

#include <cstdlib>

void gdi_line(QPainter& p, QPoint from, QPoint to)
{
    // Bresenham's walk; every point but the last.
    const int dx = std::abs(to.x() - from.x()), sx = from.x() < to.x() ? 1 : -1;
    const int dy = -std::abs(to.y() - from.y()), sy = from.y() < to.y() ? 1 : -1;
    // dy is kept negative, so err balances both axes. From (0,0) to (3,1) err starts at 2 and the
    // points are (0,0), (1,0), (2,1).
    int err = dx + dy;
    int x = from.x(), y = from.y();
    QVector<QPoint> points;
    while (x != to.x() || y != to.y()) {
        points.append(QPoint(x, y));
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    if (points.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen = p.pen();
    pen.setWidth(1);
    // Cosmetic keeps the width at one device pixel when the painter is scaled.
    pen.setCosmetic(true);
    p.setPen(pen);
    p.drawPoints(points.constData(), int(points.size()));
    p.restore();
}

void gdi_polyline(QPainter& p, std::initializer_list<QPoint> points)
{
    const QPoint* prev = nullptr;
    for (const QPoint& pt : points) {
        if (prev)
            gdi_line(p, *prev, pt);
        prev = &pt;
    }
}
