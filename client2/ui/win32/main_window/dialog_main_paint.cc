// The main window's background below its caption and bar: the header
// picture, a vertical gradient, the tree's white panel in its soft frame,
// the informational panel of the moment, and a one-pixel outline whose
// rounded corners show only at the bottom.

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/ui_window.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

namespace {

// The frame images by their place (cx_skin.h's order).
enum { TOP_LEFT, TOP, TOP_RIGHT, LEFT, RIGHT, BOTTOM_LEFT, BOTTOM, BOTTOM_RIGHT };

void draw_text(QPainter& p, const main_panel_text& t)
{
    QTextLayout layout;
    main_panel_lay_out(t, layout);
    p.setPen(gdi_color(t.look->color));
    p.save();
    p.setClipRect(to_qrect(t.rect));
    layout.draw(&p, QPointF(t.rect.left, t.rect.top));
    p.restore();
}

} // namespace

void CDialogMain::paintEvent(QPaintEvent* e)
{
    // The caption and the bar first.
    CxDialog::paintEvent(e);
    if (!skin())
        return;
    const CxMainLook& look = skin()->main_look;
    QPainter p(this);
    const QRect c(0, client_top(), width(), height() - client_top());

    header_.Draw(p, c.left(), c.top(), c.width(), header_.height);
    QLinearGradient g(0, c.top() + header_.height, 0, c.bottom() + 1);
    g.setColorAt(0, gdi_color(look.gradient_top));
    g.setColorAt(1, gdi_color(look.gradient_bottom));
    p.fillRect(QRect(c.left(), c.top() + header_.height, c.width(), c.height() - header_.height), g);

    paint_tree_panel(p);
    paint_panel(p);

    // The outline: its top corners lie above the client area, so only the
    // bottom ones show their rounding.
    p.setPen(QPen(gdi_color(skin()->border_color), 1));
    p.setBrush(Qt::NoBrush);
    const int cw = skin()->corner_width, ch = skin()->corner_height;
    p.drawRoundedRect(QRectF(c.left(), c.top() - ch, c.width() - 1, c.height() + ch - 1), cw / 2.0, ch / 2.0);
}

void CDialogMain::paint_tree_panel(QPainter& p) const
{
    const QRect panel = to_qrect(tree_panel_);
    const CxAlphaBitmap* f = frame_;
    // The white fill reaches half way under the frame, whose inner half is
    // transparent.
    const QRect fill = panel.adjusted(-f[LEFT].width / 2, -f[TOP].height / 2, f[RIGHT].width / 2,
                                      f[BOTTOM].height / 2);
    p.fillRect(fill, gdi_color(skin()->main_look.tree_background));

    const int l = panel.left(), t = panel.top(), r = panel.left() + panel.width(), b = panel.top() + panel.height();
    f[TOP_LEFT].Draw(p, l - f[LEFT].width, t - f[TOP].height, f[TOP_LEFT].width, f[TOP_LEFT].height);
    f[TOP].Draw(p, l, t - f[TOP].height, r - l, f[TOP].height);
    f[TOP_RIGHT].Draw(p, r, t - f[TOP].height, f[TOP_RIGHT].width, f[TOP_RIGHT].height);
    f[LEFT].Draw(p, l - f[LEFT].width, t, f[LEFT].width, b - t);
    f[RIGHT].Draw(p, r, t, f[RIGHT].width, b - t);
    f[BOTTOM_LEFT].Draw(p, l - f[LEFT].width, b, f[BOTTOM_LEFT].width, f[BOTTOM_LEFT].height);
    f[BOTTOM].Draw(p, l, b, r - l, f[BOTTOM].height);
    f[BOTTOM_RIGHT].Draw(p, r, b, f[BOTTOM_RIGHT].width, f[BOTTOM_RIGHT].height);
}

void CDialogMain::paint_panel(QPainter& p)
{
    switch (panel_mode) {
    case PANEL_first_start:
    case PANEL_offline: {
        const QRect a = to_qrect(arrow_rect_);
        const CxAlphaBitmap& top = arrow_[0];
        const CxAlphaBitmap& mid = arrow_[1];
        const CxAlphaBitmap& bottom = arrow_[2];
        const int arrow_bottom = a.top() + a.height();
        top.Draw(p, a.left(), a.top(), top.width, top.height);
        const int mid_top = a.top() + top.height, mid_bottom = arrow_bottom - bottom.height;
        if (mid_bottom > mid_top)
            mid.Draw(p, a.left(), mid_top, mid.width, mid_bottom - mid_top);
        bottom.Draw(p, a.left(), arrow_bottom - bottom.height, bottom.width, bottom.height);
        draw_text(p, texts_[0]);
        draw_text(p, texts_[1]);
        break;
    }
    case PANEL_no_network:
        draw_text(p, texts_[2]);
        break;
    case PANEL_attach_pending:
        draw_text(p, texts_[3]);
        break;
    default:
        break;
    }
}
