/*
 * Adds SS_NOTIFY before the base class stores the style, so presses send commands, and repaints
 * whenever the hover flag changes.
 */
#include "client2/ui/win32/controls/cx_static_link.h"

CxStaticLink::CxStaticLink(QWidget* parent, uint32_t style) : CxStatic(parent, style | SS_NOTIFY)
{
    setCursor(Qt::PointingHandCursor);
}

void CxStaticLink::enterEvent(QEnterEvent* e)
{
    hover_ = true;
    update();
    CxStatic::enterEvent(e);
}

void CxStaticLink::leaveEvent(QEvent* e)
{
    hover_ = false;
    update();
    CxStatic::leaveEvent(e);
}
