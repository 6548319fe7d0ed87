/*
 * Paints a label's text itself in a link colour and turns a left press into a command signal.
 * Entering and leaving only set the hover flag and ask for a repaint; the colour is chosen when
 * painting.
 */
#include "client2/ui/win32/controls/cx_link.h"

#include <QMouseEvent>
#include <QPainter>

#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/app/ui_app.h"
#include "client2/ui/win32/controls/ui_dialog.h"

CxLink::CxLink(QWidget* parent, uint32_t style) : QLabel(parent), style_(style | SS_NOTIFY)
{
    // Without this QLabel would guess the format, and a caption that looks like markup could be
    // taken as rich text.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
}

QColor CxLink::text_colour() const
{
    // Tested before hover, so a flag still set when the link is disabled has no effect.
    if (!isEnabled())
        return palette().color(QPalette::Disabled, QPalette::WindowText);
    return gdi_color(ui_palette().colour[hover_ ? pal_link_hover : pal_link]);
}

void CxLink::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setFont(font());
    p.setPen(text_colour());
    static_draw_text(p, rect(), text(), static_default_format(style_));
}

void CxLink::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    // Sent on the press, not the release; other buttons are accepted but do nothing.
    if (e->button() == Qt::LeftButton)
        emit command(ui_control_id(this), STN_CLICKED);
}

void CxLink::enterEvent(QEnterEvent* e)
{
    hover_ = true;
    update();
    QLabel::enterEvent(e);
}

void CxLink::leaveEvent(QEvent* e)
{
    hover_ = false;
    update();
    QLabel::leaveEvent(e);
}
