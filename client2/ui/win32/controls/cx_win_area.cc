/*
 * Repaints the whole panel from the palette's Window colour on each paint event: the border, then
 * the corner marks over it, then the inside, which starts one pixel in and so leaves both intact.
 */
#include "client2/ui/win32/controls/cx_win_area.h"

#include <QPainter>

#include <algorithm>

#include "client2/ui/win32/controls/gdi_line.h"

namespace {

QColor lighter_by_15(const QColor& c)
{
    // The cap keeps each channel within QColor's range: 200 becomes 215, while 245 becomes 255,
    // not 260.
    return QColor(std::min(c.red() + 15, 255), std::min(c.green() + 15, 255), std::min(c.blue() + 15, 255));
}

} // namespace

CxWinArea::CxWinArea(QWidget* parent) : QWidget(parent) {}

void CxWinArea::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor face = palette().color(QPalette::Window);
    const int w = width(), h = height();
    p.setPen(face);
    gdi_polyline(p, {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}, {0, 0}});

    // The marks lie on the border; right and bottom one pixel in.
    const int r = w - 1, b = h - 1;
    p.setPen(Qt::black);
    gdi_polyline(p, {{0, 7}, {0, 0}, {7, 0}});
    gdi_polyline(p, {{r, 7}, {r, 0}, {r - 7, 0}});
    gdi_polyline(p, {{r, b - 7}, {r, b}, {r - 7, b}});
    gdi_polyline(p, {{0, b - 7}, {0, b}, {7, b}});

    p.fillRect(QRect(1, 1, w - 2, h - 2), lighter_by_15(face));
}
