/*
 * Paints a flat frame: the paint event runs the replaceable fill first and the outline after it,
 * so the fill cannot cover the outline.
 */
#include "client2/ui/win32/controls/cx_frame.h"

#include <QPainter>

#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/gdi_line.h"
#include "client2/ui/win32/app/ui_app.h"

CxFrame::CxFrame(QWidget* parent) : QWidget(parent) {}

void CxFrame::OnEraseBkgnd(QPainter& p) { p.fillRect(rect(), gdi_color(ui_palette().colour[pal_window])); }

void CxFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    OnEraseBkgnd(p);
    p.setPen(gdi_color(ui_palette().colour[pal_shadow]));
    const int l = 0, t = 0, r = width(), b = height();
    // The last pixels inside are at width - 1 and height - 1; at height 1 both long edges fall on
    // row 0.
    gdi_polyline(p, {{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}, {l, t}});
}
