/*
 * Composes the background, three image strips and the centred text in an off-screen cache, then
 * copies the cache to the widget. The setters store their value and request a repaint; those that
 * can change the best size also call updateGeometry, so that layouts ask sizeHint again. Enter and
 * leave events keep the hover flag, which paintEvent combines with the enabled and pressed states
 * to pick the strip row.
 */
#include "client2/ui/win32/controls/cx_text_button.h"

#include <QFontMetrics>
#include <QPainter>

#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/gdi_text.h"

CxTextButton::CxTextButton(QWidget* parent) : QAbstractButton(parent) {}

bool CxTextButton::SetImages(uint32_t left, uint32_t middle, uint32_t right)
{
    images_[0].Load(left);
    images_[1].Load(middle);
    const bool loaded = images_[2].Load(right);
    updateGeometry();
    update();
    return loaded;
}

void CxTextButton::SetTransparent(bool on)
{
    transparent_ = on;
    update();
}

void CxTextButton::SetBkColor(uint32_t colorref)
{
    background_ = colorref;
    update();
}

void CxTextButton::SetTextColor(uint32_t colorref)
{
    text_colour_ = colorref;
    update();
}

void CxTextButton::SetOwnFont(const QFont& font)
{
    font_ = font;
    updateGeometry();
    update();
}

void CxTextButton::GetBestSize(QSize& size) const
{
    // A text 60 pixels wide, ends of 8 pixels each and a middle strip 66 high give 60 + 20 + 16 =
    // 96 by 66 / 3 = 22.
    const int tw = QFontMetrics(button_font()).horizontalAdvance(gdi_text_without_prefix(text()));
    size = QSize(tw + 20 + images_[0].width + images_[2].width, images_[1].height / 3);
}

QSize CxTextButton::sizeHint() const
{
    QSize s;
    GetBestSize(s);
    return s;
}

void CxTextButton::paintEvent(QPaintEvent*)
{
    const CxAlphaBitmap &left = images_[0], &middle = images_[1], &right = images_[2];
    if (left.image.isNull())
        return;
    // Disabled outranks pressed, and pressed outranks hover, so a held button under the pointer
    // shows row 2.
    state_ = !isEnabled() ? 3 : isDown() ? 2 : hover_ ? 1 : 0;
    if (cache_.empty() && !cache_.Create(rect()))
        return;
    // The row offset is counted in widget heights: a pressed button 22 high reads its strips from
    // y = 44.
    const int w = width(), h = height(), row = state_ * h;
    {
        QPainter p;
        if (!cache_.Begin(p))
            return;
        // Source mode overwrites the previous frame; blending a transparent fill over it would
        // leave the old picture in the cache.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), transparent_ ? QColor(Qt::transparent) : gdi_color(background_));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        left.Draw(p, 0, 0, left.width, h, 0, row);
        middle.Draw(p, left.width, 0, w - left.width - right.width, h, 0, row);
        right.Draw(p, w - right.width, 0, right.width, h, 0, row);
        p.setFont(button_font());
        p.setPen(gdi_color(text_colour_));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
    }
    // The painter on the cache ended with the scope above, so its image is complete before it is
    // read here.
    QPainter p(this);
    p.drawImage(cache_.rect().topLeft(), cache_.image());
}

void CxTextButton::resizeEvent(QResizeEvent* e)
{
    cache_.Create(rect());
    QAbstractButton::resizeEvent(e);
}

void CxTextButton::enterEvent(QEnterEvent* e)
{
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void CxTextButton::leaveEvent(QEvent* e)
{
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}
