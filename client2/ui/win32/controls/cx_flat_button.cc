/*
 * Draws a flat button in two layers: the style paints the tool-button panel, then paintEvent puts
 * the text and icon on top. content_size measures that content for both sizeHint and paintEvent,
 * so the size asked for and the centring agree. The enter and leave handlers keep hover_, which
 * decides the hot look.
 */
#include "client2/ui/win32/controls/cx_flat_button.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>

#include <algorithm>

namespace {

constexpr int icon_cell = 16;

} // namespace

// theme_ is a QPointer, so it turns null if the style is destroyed, and paintEvent then falls back
// to style().
CxFlatButton::CxFlatButton(const QString& text, QWidget* parent) : QAbstractButton(parent), theme_(style())
{
    setText(text);
}

void CxFlatButton::SetIcon(const QIcon& icon)
{
    icon_ = icon;
    updateGeometry();
    update();
}

QSize CxFlatButton::content_size(int* text_width) const
{
    QSize size(0, 0);
    // The gap counts only when there is both an icon and text. Text of 40 by 14 with an icon gives
    // 16 + 5 + 40 = 61 by 16, and sizeHint makes that 77 by 24.
    int gap = 0;
    if (!icon_.isNull()) {
        size = QSize(icon_cell, icon_cell);
        gap = icon_gap_;
    }
    int cx = 0;
    if (!text().isEmpty()) {
        const QSize extent = QFontMetrics(font()).size(Qt::TextSingleLine, text());
        cx = extent.width();
        size.setWidth(size.width() + gap + cx);
        size.setHeight(std::max(size.height(), extent.height()));
    }
    if (text_width)
        *text_width = cx;
    return size;
}

QSize CxFlatButton::sizeHint() const { return content_size(nullptr) + QSize(16, 8); }

void CxFlatButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool pressed = isDown();

    // The toolbar look: no panel at rest, raised when hot, sunken pressed.
    QStyleOptionToolButton opt;
    // opt gets no text or icon, so the style draws just the panel.
    opt.initFrom(this);
    opt.rect = rect();
    opt.subControls = QStyle::SC_ToolButton;
    opt.activeSubControls = pressed ? QStyle::SC_ToolButton : QStyle::SC_None;
    opt.toolButtonStyle = Qt::ToolButtonTextOnly;
    opt.state |= QStyle::State_AutoRaise;
    // initFrom may have set this flag from Qt's own view of the pointer; it is cleared so that
    // hover_ alone decides.
    opt.state &= ~QStyle::State_MouseOver;
    if (pressed)
        opt.state |= QStyle::State_Sunken;
    else
        opt.state |= QStyle::State_Raised;
    if (hover_)
        opt.state |= QStyle::State_MouseOver;
    (theme_ ? theme_.data() : style())->drawComplexControl(QStyle::CC_ToolButton, &opt, &p, this);

    const int shift = pressed ? 1 : 0;
    const QRect r = rect().translated(0, shift);
    int cx = 0;
    const QSize content = content_size(&cx);
    const QRect box(r.left() + (r.width() - content.width()) / 2, r.top() + (r.height() - content.height()) / 2,
                    content.width(), content.height());
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    // The text takes the box's first cx pixels, which leaves the gap and the icon cell to its
    // right.
    p.drawText(QRect(box.left(), box.top(), cx, box.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               text());
    if (!icon_.isNull()) {
        // The icon at the system's icon size, centred on the 16-pixel cell
        // at the box's right end.
        const int right = box.left() + box.width();
        const int centre = box.top() + box.height() / 2;
        // The 32-pixel square shares its centre with the cell: with right at 100 the cell spans 84
        // to 100 and the square 76 to 108, both centred on 92. The box already includes shift, so
        // adding it again moves a pressed icon two pixels in all.
        icon_.paint(&p, QRect(right - 24, centre - 16 + shift, 32, 32), Qt::AlignCenter,
                    isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
}

void CxFlatButton::enterEvent(QEnterEvent* e)
{
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void CxFlatButton::leaveEvent(QEvent* e)
{
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void CxFlatButton::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::StyleChange) {
        // Taken again here because the panel is drawn with the stored style, which would otherwise
        // stay the old one.
        theme_ = style();
        update();
    }
    QAbstractButton::changeEvent(e);
}
