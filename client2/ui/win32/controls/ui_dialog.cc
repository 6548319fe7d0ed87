#include "client2/ui/win32/controls/ui_dialog.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QVariant>
#include <QWindowStateChangeEvent>

#include "client2/ui/win32/controls/png_resource.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "client2/ui/win32/controls/x11_window_gate.h"
#include "client2/ui/win32/controls/x11_window_state.h"

namespace {

Qt::WindowFlags flags_of(ui_window_type type)
{
    switch (type) {
    case ui_window_type::top_level:
        return Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
               Qt::WindowCloseButtonHint;
    case ui_window_type::child:
    case ui_window_type::dialog:
        break;
    }
    return Qt::Dialog;
}

bool is_enter(const QKeyEvent* e)
{
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)
        return false;
    return e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier;
}

uint32_t id_property(const QObject* o, const char* name)
{
    bool ok = false;
    uint32_t id = o->property(name).toUInt(&ok);
    return ok ? id : 0;
}

// The program's icon, which every window of the program carries in its
// caption and taskbar entry unless it shows one of its own; loaded once.
const QIcon& program_icon()
{
    static const QIcon icon = load_icon_resource(129);
    return icon;
}

} // namespace

ui_dialog::ui_dialog(uint32_t template_id, QWidget* parent, ui_window_type type)
    : QDialog(parent, flags_of(type)), template_id_(template_id)
{
    // QDialog makes every window type it is given a dialog window; a page
    // becomes a child widget afterwards.
    if (type == ui_window_type::child)
        setWindowFlags(Qt::Widget);
    else
        setWindowIcon(program_icon()); // windows with an icon of their own set it later
    setProperty("template_id", template_id);
}

ui_dialog::~ui_dialog() { WipePasswords(); }

QWidget* ui_dialog::GetDlgItem(uint32_t control_id) const { return ui_control_by_id(this, control_id); }

void ui_dialog::init_once()
{
    if (initialised_)
        return;
    initialised_ = true;
    OnInitDialog();
}

int ui_dialog::DoModal()
{
    ended_ = false;
    destroyed_ = false;
    modal_ = true;
    setResult(0);
    init_once();
    int r = ended_ ? result() : exec();
    destroy_once();
    modal_ = false;
    return r;
}

void ui_dialog::destroy_once()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    OnDestroy();
}

void ui_dialog::Create()
{
    ended_ = false;
    init_once();
    if (!ended_)
        show();
}

void ui_dialog::EndDialog(int result)
{
    ended_ = true;
    done(result);
    if (modal_)
        destroy_once();
}

x11_window_gate& ui_dialog::gate()
{
    if (!gate_)
        gate_ = std::make_unique<x11_window_gate>(this, [this] { setVisible(true); });
    return *gate_;
}

void ui_dialog::setVisible(bool visible)
{
    if (visible && isWindow() && !isVisible()) {
        x11_follow_frame_extents();
        if (parentWidget())
            ui_learn_window_position(parentWidget());
        // Hidden a moment ago (Escape, then a message that brings the
        // window up): the window manager may still be withdrawing it. The
        // show waits for it in the event loop and comes back here.
        if (!gate().may_show())
            return;
        QDialog::setVisible(true);
        if (isVisible())
            gate().shown();
        return;
    }
    const bool was_shown = isVisible();
    QDialog::setVisible(visible);
    if (!visible && gate_)
        gate_->hidden(was_shown);
}

void ui_dialog::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || e->spontaneous() || !isWindow() || isVisible() ||
        !testAttribute(Qt::WA_WState_Created))
        return;
    // The program took a hidden window out of the minimised state (a
    // showNormal, before its show): Qt has mapped it for that by itself,
    // past the gate.
    const auto* change = static_cast<QWindowStateChangeEvent*>(e);
    if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized))
        gate().mapped_by_qt();
}

bool ui_dialog::OnInitDialog()
{
    initialised_ = true;
    return true;
}

void ui_dialog::OnOK() { EndDialog(IDOK); }

void ui_dialog::OnCancel() { EndDialog(IDCANCEL); }

void ui_dialog::accept() { OnOK(); }

void ui_dialog::reject() { OnCancel(); }

void ui_dialog::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Cancel)) {
        OnCancel();
        return;
    }
    if (is_enter(e)) {
        for (QPushButton* b : findChildren<QPushButton*>()) {
            if (b->isDefault() && b->isVisible()) {
                if (b->isEnabled())
                    b->click();
                return;
            }
        }
        OnOK();
        return;
    }
    QDialog::keyPressEvent(e);
}

uint32_t ui_template_id(const QObject* window) { return id_property(window, "template_id"); }

uint32_t ui_control_id(const QObject* control) { return id_property(control, "control_id"); }

void ui_set_control_id(QWidget* control, uint32_t id) { control->setProperty("control_id", id); }

QWidget* ui_control_by_id(const QWidget* parent, uint32_t control_id)
{
    if (control_id == 0)
        return nullptr;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && ui_control_id(w) == control_id)
            return w;
    }
    return nullptr;
}
