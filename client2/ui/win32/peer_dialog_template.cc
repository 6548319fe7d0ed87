/*
 * Builds a dialog's controls from a table in dialog units. One pass over the items makes a widget
 * of each item's kind, gives it its control id and places it in pixels, scaled by base units
 * measured from the dialog's font. The dialog's font must therefore be final before peer_dlg_build
 * runs.
 */
#include "client2/ui/win32/peer_dialog_template.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client2/ui/win32/cx_list_ctrl.h"
#include "client2/ui/win32/ui_dialog.h"

namespace {

// Scales dialog units to pixels and rounds to the nearest: 7 units at base 6 and divisor 4 give
// (42 + 2) / 4 = 11.
int dlu(int n, int base, int divisor) { return (n * base + divisor / 2) / divisor; }

QWidget* make(ui_dialog* d, const peer_dlg_item& it)
{
    const QString text = QString::fromUtf8(it.text);
    switch (it.kind) {
    case peer_dlg_kind::label: {
        auto* l = new QLabel(text, d);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    }
    case peer_dlg_kind::edit:
    case peer_dlg_kind::readonly_edit: {
        auto* e = new QLineEdit(d);
        e->setReadOnly(it.kind == peer_dlg_kind::readonly_edit);
        return e;
    }
    case peer_dlg_kind::button:
    case peer_dlg_kind::default_button: {
        auto* b = new QPushButton(text, d);
        // Qt makes buttons in a QDialog auto-default, and a focused one would then take Enter away
        // from the template's default button.
        b->setAutoDefault(false);
        b->setDefault(it.kind == peer_dlg_kind::default_button);
        return b;
    }
    case peer_dlg_kind::frame: {
        auto* f = new QFrame(d);
        f->setFrameShape(QFrame::Box);
        f->setFrameShadow(QFrame::Plain);
        f->setEnabled(false);
        return f;
    }
    case peer_dlg_kind::list:
        return new CxListCtrl(d);
    }
    return nullptr;
}

} // namespace

void peer_dlg_build(ui_dialog* d, const peer_dlg_template& t)
{
    QFontMetrics fm(d->font());
    // The average letter width, rounded: an advance of 338 for the 52 letters gives 338 / 26 = 13,
    // then (13 + 1) / 2 = 7 for a true average of 6.5.
    const int base_x = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    const int base_y = fm.height();
    d->setWindowTitle(QString::fromUtf8(t.caption));
    // A dialog of fixed size with a close box only.
    d->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    for (const peer_dlg_item& it : t.items) {
        QWidget* w = make(d, it);
        ui_set_control_id(w, it.id);
        w->setGeometry(dlu(it.x, base_x, 4), dlu(it.y, base_y, 8), dlu(it.cx, base_x, 4), dlu(it.cy, base_y, 8));
    }
    d->setFixedSize(dlu(t.cx, base_x, 4), dlu(t.cy, base_y, 8));
}
