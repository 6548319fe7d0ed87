/*
 * Turns a table of control descriptions into the child widgets of a dialog, then fills rows of
 * them from row models. peer_ctl_build creates, numbers and places each control in table order;
 * peer_apply_row later finds the same controls by those ids and sets their text, colour and
 * visibility. The ids are the only tie between the two steps, so a row's ids must match the
 * template the dialog was built from.
 */
#include "client2/ui/win32/dialog_peer_controls.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

#include "client2/ui/dialog_template.h"
#include "client2/ui/win32/cx_frame.h"
#include "client2/ui/win32/cx_link.h"
#include "client2/ui/win32/cx_list_ctrl.h"
#include "client2/ui/win32/cx_static.h"
#include "client2/ui/win32/cx_tab_ctrl.h"
#include "client2/ui/win32/gdi_png.h"
#include "client2/ui/win32/ui_app.h"
#include "client2/ui/win32/ui_dialog.h"
#include "client2/ui/win32/ui_window.h"

namespace {

constexpr uint32_t IDB_WARNING = 239;

// A frame on the face of the window it stands in, so that the controls
// inside it, which draw on that face, show no box of another colour.
class face_frame final : public CxFrame {
public:
    using CxFrame::CxFrame;

protected:
    void OnEraseBkgnd(QPainter& p) override { p.fillRect(rect(), palette().color(QPalette::Window)); }
};

// Creates the widget for one item as a child of the dialog, without id or position, which the
// caller adds. The warning picture is used by the image kind alone.
QWidget* make(ui_dialog* d, const peer_ctl_item& it, const QImage& warning)
{
    const QString text = QString::fromUtf8(it.text);
    switch (it.kind) {
    case peer_ctl::label:
    case peer_ctl::bold_label: {
        auto* l = new QLabel(text, d);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (it.kind == peer_ctl::bold_label)
            ui_set_bold_font(l);
        return l;
    }
    case peer_ctl::value: {
        auto* s = new CxStatic(d, SS_LEFTNOWORDWRAP | SS_NOPREFIX);
        s->setText(text);
        return s;
    }
    case peer_ctl::link: {
        auto* l = new CxLink(d);
        l->setText(text);
        return l;
    }
    case peer_ctl::image: {
        auto* l = new QLabel(d);
        l->setPixmap(QPixmap::fromImage(warning));
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Stays hidden until peer_apply_row gets a row whose image flag is set.
        l->hide();
        return l;
    }
    // Both kinds are the same widget here; peer_ctl_build makes the separator flat afterwards.
    case peer_ctl::frame:
    case peer_ctl::separator:
        return new face_frame(d);
    case peer_ctl::readonly_edit: {
        auto* e = new QLineEdit(d);
        e->setReadOnly(true);
        return e;
    }
    case peer_ctl::tab:
        return new CxTabCtrl(d);
    case peer_ctl::list: {
        auto* l = new CxListCtrl(d);
        l->setRootIsDecorated(false);
        l->setSelectionBehavior(QAbstractItemView::SelectRows);
        l->header()->setStretchLastSection(false);
        return l;
    }
    }
    return nullptr;
}

} // namespace

void peer_ctl_build(ui_dialog* d, const peer_ctl_template& t, const QImage& warning)
{
    int32_t bx = 0, by = 0;
    // The units come from the dialog's current font, so a font set after this call would no longer
    // match the layout.
    dlg_base_units(d->font(), bx, by);
    if (*t.caption)
        d->setWindowTitle(QString::fromUtf8(t.caption));
    for (const peer_ctl_item& it : t.items) {
        QWidget* w = make(d, it, warning);
        ui_set_control_id(w, it.id);
        QRect r = to_qrect(dlu_rect(it.x, it.y, it.cx, it.cy, bx, by));
        // Overrides the converted height, so that the line stays one pixel thick at any font size.
        if (it.kind == peer_ctl::separator)
            r.setHeight(1);
        // Shows the picture at its own pixel size instead of the template's; with a null image the
        // template's box stays.
        if (it.kind == peer_ctl::image && !warning.isNull())
            r.setSize(warning.size());
        w->setGeometry(r);
    }
    const ui_rect client = dlu_rect(0, 0, t.cx, t.cy, bx, by);
    d->resize(client.width(), client.height());
}

void peer_apply_row(ui_dialog* d, const peer_row_ids& ids, const peer_row& r)
{
    // If the value id finds no CxStatic, only this part is skipped; image and link are still
    // updated.
    if (auto* v = qobject_cast<CxStatic*>(d->GetDlgItem(ids.value))) {
        v->setText(QString::fromStdString(r.text));
        v->SetTextColor(peer_row_colorref(r.colour));
        v->setVisible(r.shown);
    }
    if (QWidget* i = ids.image ? d->GetDlgItem(ids.image) : nullptr)
        i->setVisible(r.image);
    if (QWidget* l = ids.link ? d->GetDlgItem(ids.link) : nullptr)
        l->setVisible(r.link);
}

// Red is a constant, while the muted and normal colours are fetched at each call. The colour is
// stored in the control, so a row has to be applied again to pick up a changed palette.
uint32_t peer_row_colorref(row_colour c)
{
    switch (c) {
    case row_colour::red:
        return row_red_colorref;
    case row_colour::muted:
        return ui_muted_text_color();
    case row_colour::normal:
        break;
    }
    return ui_palette().colour[pal_window_text];
}

const QImage& peer_warning_image()
{
    // Loaded on the first call and kept until the program ends, so callers may hold the reference.
    static const QImage image = [] {
        QImage img;
        gdi_png_to_bitmap(img, IDB_WARNING, gdi_window_color);
        return img;
    }();
    return image;
}
