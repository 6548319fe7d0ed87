/*
 * Lays out and paints a text label in one of two modes, and turns mouse presses into notifications
 * for the owner. Each mode has its own way from style bits to Qt flags: the transparent one reads
 * the style word that SetTransparent saved, the plain one the current word, and both end in
 * static_draw_text. While the control is transparent its current word carries the owner-draw bits,
 * so only the saved word still tells the alignment. paintEvent picks the mode, font and colours
 * from the members at every repaint.
 */
#include "client2/ui/win32/controls/cx_static.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>

#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/ui_dialog.h"

static_text_format static_draw_format(uint32_t saved)
{
    static_text_format f;
    // These are bit tests, not type comparisons: SS_SIMPLE (0x0B) contains the bit 0x2 and comes
    // out right-aligned, while SS_LEFTNOWORDWRAP (0x0C) comes out left-aligned and, through its
    // bit 0x8, on one line.
    if (saved & SS_RIGHT)
        f.flags = Qt::AlignRight;
    else if (saved & SS_CENTER)
        f.flags = Qt::AlignHCenter;
    else
        f.flags = Qt::AlignLeft;
    f.flags |= Qt::AlignTop;
    if (saved & 0x0B)
        f.flags |= Qt::TextSingleLine;
    f.elide = (saved & 0xC000) != 0;
    return f;
}

static_text_format static_default_format(uint32_t style)
{
    static_text_format f;
    switch (style & SS_TYPEMASK) {
    case SS_LEFT:
        f.flags = Qt::AlignLeft | Qt::TextWordWrap;
        break;
    case SS_CENTER:
        f.flags = Qt::AlignHCenter | Qt::TextWordWrap;
        break;
    case SS_RIGHT:
        f.flags = Qt::AlignRight | Qt::TextWordWrap;
        break;
    case SS_SIMPLE:
        f.flags = Qt::AlignLeft | Qt::TextSingleLine;
        break;
    case SS_LEFTNOWORDWRAP:
        f.flags = Qt::AlignLeft;
        break;
    default:
        f.flags = -1;
        return f;
    }
    f.flags |= Qt::TextExpandTabs;
    if (style & SS_CENTERIMAGE)
        f.flags = (f.flags & ~(Qt::TextWordWrap | Qt::AlignTop)) | Qt::AlignVCenter | Qt::TextSingleLine;
    else
        f.flags |= Qt::AlignTop;
    if (!(style & SS_NOPREFIX))
        f.flags |= Qt::TextShowMnemonic;
    f.elide = (style & 0xC000) != 0;
    // Wrapping is dropped because static_draw_text shortens each line of the text to the
    // rectangle's width by itself.
    if (f.elide)
        f.flags &= ~Qt::TextWordWrap;
    return f;
}

void static_draw_text(QPainter& p, const QRect& rect, const QString& text, const static_text_format& format)
{
    if (format.flags < 0)
        return;
    QString shown = text;
    if (format.elide) {
        const QFontMetrics fm(p.font());
        // A single line is shortened as a whole, its line breaks turned into spaces first;
        // otherwise each line gets its own ellipsis.
        if (format.flags & Qt::TextSingleLine) {
            shown = fm.elidedText(QString(text).replace('\n', ' '), Qt::ElideRight, rect.width());
        } else {
            QStringList lines = text.split('\n');
            for (QString& line : lines)
                line = fm.elidedText(line, Qt::ElideRight, rect.width());
            shown = lines.join('\n');
        }
    }
    p.drawText(rect, format.flags, shown);
}

CxStatic::CxStatic(QWidget* parent, uint32_t style) : QLabel(parent), style_(style)
{
    setTextFormat(Qt::PlainText);
}

void CxStatic::set_window_style(uint32_t style)
{
    style_ = style;
    update();
}

void CxStatic::SetTransparent(bool on)
{
    if (on) {
        // A second call must not save again, or the owner-draw type would replace the real one.
        // For example 0x101 is saved and becomes 0x10D; switching off clears 0x0D and puts back
        // the saved 0x1, giving 0x101.
        if (!transparent_)
            saved_style_ = style_;
        style_ |= SS_OWNERDRAW;
    } else {
        style_ = (style_ & ~SS_OWNERDRAW) | (saved_style_ & 0x0F);
    }
    transparent_ = on;
    repaint();
}

void CxStatic::SetTextColor(uint32_t colorref)
{
    text_color_ = colorref;
    update();
}

void CxStatic::SetShadowColor(uint32_t colorref)
{
    shadow_color_ = colorref;
    update();
}

void CxStatic::SetBkColor(uint32_t colorref)
{
    background_ = colorref;
    update();
}

void CxStatic::SetOwnFont(const QFont& font)
{
    own_font_ = font;
    update();
}

void CxStatic::SetBold(bool bold)
{
    QFont current = own_font_ ? *own_font_ : font();
    // Only the exact weight 700 counts as bold, so a 600 font is left alone by SetBold(false). A
    // change made from the dialog's font is stored as the control's own font.
    if ((current.weight() == QFont::Bold) == bold)
        return;
    current.setWeight(bold ? QFont::Bold : QFont::Normal);
    own_font_ = current;
    update();
}

void CxStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(own_font_ ? *own_font_ : font());
    const QRect r = rect();
    if (transparent_) {
        // Nothing is filled: Qt has painted the parent's background below.
        const static_text_format f = static_draw_format(saved_style_);
        // The shadow goes first so that the text covers it where they overlap.
        if (shadow_color_ != no_shadow) {
            p.setPen(gdi_color(shadow_color_));
            static_draw_text(p, r.translated(1, 1), text(), f);
        }
        p.setPen(gdi_color(text_color_));
        static_draw_text(p, r, text(), f);
        return;
    }
    // A plain static: its own background, else the face it stands on.
    p.fillRect(r, background_ ? gdi_color(*background_) : palette().color(QPalette::Window));
    // Only the plain mode greys a disabled text and uses the mnemonic and wrapping flags.
    p.setPen(isEnabled() ? gdi_color(text_color_) : palette().color(QPalette::Disabled, QPalette::WindowText));
    static_draw_text(p, r, text(), static_default_format(style_));
}

void CxStatic::mousePressEvent(QMouseEvent* e)
{
    QLabel::mousePressEvent(e);
    if (!(style_ & SS_NOTIFY))
        return;
    // Accepting after the base class has run keeps the press from going on to the parent, for
    // other buttons too, which send no command.
    e->accept();
    if (e->button() == Qt::LeftButton)
        emit command(ui_control_id(this), STN_CLICKED);
    else if (e->button() == Qt::RightButton)
        emit command(ui_control_id(this), STN_CX_RCLICK);
}
