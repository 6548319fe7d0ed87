// The dialog base's template builder and its data exchange (ui_dialog.h).

#include "client2/ui/win32/controls/ui_dialog.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/win32/controls/cx_frame.h"
#include "client2/ui/win32/controls/cx_link.h"
#include "client2/ui/win32/controls/cx_list_ctrl.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/controls/cx_tab_ctrl.h"
#include "client2/ui/win32/controls/password_edit.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "common/buf_wipe.h"
#include "common/log.h"

namespace {

// A frame on the face of the window it stands in, so that the controls
// inside it, which draw on that face, show no box of another colour.
class face_frame final : public CxFrame {
public:
    using CxFrame::CxFrame;

protected:
    void OnEraseBkgnd(QPainter& p) override { p.fillRect(rect(), palette().color(QPalette::Window)); }
};

// A check box takes a click anywhere in the rectangle its template gives
// it, as a push button does, not only on its mark and its text: a short
// label in a wide box leaves most of the box to the click.
class template_check_box final : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

QWidget* make_control(ui_dialog& dlg, const dlg_item& item)
{
    const QString text = QString::fromUtf8(item.text);
    switch (item.kind) {
    case dlg_kind::label: {
        auto* l = new QLabel(text, &dlg);
        if (item.flags & DLG_top)
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (item.flags & DLG_wrap)
            l->setWordWrap(true);
        return l;
    }
    case dlg_kind::password:
        return new password_edit(&dlg);
    case dlg_kind::edit:
    case dlg_kind::readonly_edit: {
        auto* e = new QLineEdit(&dlg);
        e->setReadOnly(item.kind == dlg_kind::readonly_edit);
        return e;
    }
    case dlg_kind::button:
    case dlg_kind::default_button: {
        auto* b = new QPushButton(text, &dlg);
        // Enter presses the default button through the dialog's own key
        // handling, not through whichever button has the focus.
        b->setAutoDefault(false);
        b->setDefault(item.kind == dlg_kind::default_button);
        if (item.id == IDOK)
            QObject::connect(b, &QPushButton::clicked, &dlg, [&dlg] { dlg.OnOK(); });
        else if (item.id == IDCANCEL)
            QObject::connect(b, &QPushButton::clicked, &dlg, [&dlg] { dlg.OnCancel(); });
        return b;
    }
    case dlg_kind::rich_text: {
        // Read-only text on the dialog's face: links answer the mouse, and
        // there is no caret, selection or focus to hide.
        auto* r = new CxRichEditCtrl(&dlg);
        r->setReadOnly(true);
        r->setFrameShape(QFrame::NoFrame);
        r->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        r->setFocusPolicy(Qt::NoFocus);
        r->setContextMenuPolicy(Qt::NoContextMenu);
        r->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        r->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        r->document()->setDocumentMargin(0);
        QPalette pal = r->palette();
        pal.setColor(QPalette::Base, dlg.palette().color(QPalette::Window));
        r->setPalette(pal);
        return r;
    }
    case dlg_kind::check_box:
        return new template_check_box(text, &dlg);
    case dlg_kind::group_box:
        return new QGroupBox(text, &dlg);
    case dlg_kind::line: {
        auto* f = new QFrame(&dlg);
        f->setFrameShape(QFrame::HLine);
        f->setFrameShadow(QFrame::Sunken);
        return f;
    }
    case dlg_kind::box: {
        auto* f = new QFrame(&dlg);
        f->setFrameShape(QFrame::Box);
        f->setFrameShadow(QFrame::Plain);
        return f;
    }
    case dlg_kind::frame:
    case dlg_kind::separator:
        return new face_frame(&dlg);
    case dlg_kind::list: {
        auto* l = new CxListCtrl(&dlg);
        l->setSelectionBehavior(QAbstractItemView::SelectRows);
        l->header()->setStretchLastSection(false);
        return l;
    }
    case dlg_kind::tab:
        return new CxTabCtrl(&dlg);
    case dlg_kind::link: {
        auto* l = new CxLink(&dlg);
        l->setText(text);
        return l;
    }
    case dlg_kind::value: {
        auto* v = new CxStatic(&dlg, SS_LEFTNOWORDWRAP | SS_NOPREFIX);
        v->setText(text);
        return v;
    }
    case dlg_kind::image: {
        auto* l = new QLabel(&dlg);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    }
    }
    return nullptr;
}

} // namespace

void dlg_base_units(const QFont& font, int32_t& base_x, int32_t& base_y)
{
    QFontMetrics fm(font);
    base_x = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    base_y = fm.height();
}

void ui_dialog::BuildFromTemplate(const dlg_template& t)
{
    int32_t bx = 0, by = 0;
    dlg_base_units(font(), bx, by);
    // A page's template has no caption: its title stays the window's.
    if (*t.caption)
        setWindowTitle(QString::fromUtf8(t.caption));
    for (const dlg_item& item : t.items) {
        QWidget* w = make_control(*this, item);
        if (!w)
            continue;
        if (item.id)
            ui_set_control_id(w, item.id);
        if (item.flags & DLG_bold)
            ui_set_bold_font(w);
        QRect r = to_qrect(dlu_rect(item, bx, by));
        if (item.kind == dlg_kind::separator)
            r.setHeight(1);
        w->setGeometry(r);
        if (item.flags & DLG_disabled)
            w->setEnabled(false);
        if (item.flags & DLG_hidden)
            w->hide();
    }
    ui_rect client = dlu_client(t, bx, by);
    resize(client.width(), client.height());
}

void ui_dialog::LoadText(uint32_t id, const std::u16string& text, int max_len)
{
    auto* e = item<QLineEdit>(id);
    if (!e) {
        log_printf("ui: dialog %u has no edit %u\n", template_id(), id);
        return;
    }
    if (auto* p = dynamic_cast<password_edit*>(e)) {
        p->set_password(text, max_len);
        return;
    }
    e->setMaxLength(max_len);
    e->setText(QString::fromStdU16String(text));
}

void ui_dialog::LoadPassword(uint32_t id, const std::u16string& text, size_t max_utf8)
{
    auto* p = dynamic_cast<password_edit*>(item<QLineEdit>(id));
    if (!p) {
        log_printf("ui: dialog %u has no password edit %u\n", template_id(), id);
        return;
    }
    // A code unit is at least a byte: the byte count is the one that binds.
    p->set_password(text, int(max_utf8), max_utf8);
}

// In place, over the member's old text wiped: a dialog's members hold
// passwords, and a new string moved in would give the old one's block back
// as it is.
void ui_dialog::TakeText(uint32_t id, std::u16string& text) const
{
    auto* e = item<QLineEdit>(id);
    if (!e)
        return;
    if (auto* p = dynamic_cast<password_edit*>(e)) {
        p->take_password(text);
        return;
    }
    const QString now = e->text();
    buf_wipe(text.data(), text.size() * sizeof(char16_t));
    text.assign(reinterpret_cast<const char16_t*>(now.utf16()), size_t(now.size()));
}

void ui_dialog::WipePasswords()
{
    for (password_edit* e : findChildren<password_edit*>())
        e->wipe();
}

void ui_dialog::SetBuddy(uint32_t label, uint32_t control)
{
    if (auto* l = item<QLabel>(label))
        l->setBuddy(GetDlgItem(control));
}
