// The chat window base: what the user does to it. The keys and the wheel
// over the two boxes (zoom, Enter to send), their context menus, the
// flashing, and the window's close, minimise, activation and hiding.

#include "client2/ui/win32/chat/dialog_chat.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QWheelEvent>
#include <QWindow>

#include "client2/shared/ipc_limits.h"
#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/win32/controls/cx_menu.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "client2/ui/win32/controls/x11_window_state.h"

namespace {

// A count with its thousands apart, as the bound is said: 1,000,000.
std::string grouped(size_t n)
{
    std::string digits = std::to_string(n);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(size_t(at), 1, ',');
    return digits;
}

bool plain_enter(const QKeyEvent* e)
{
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)
        return false;
    return e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier;
}

QMenu* load_menu(int position, uint32_t key, QWidget* parent)
{
    QMenu* m = cx_menu_load(IDR_MENU_POPUPS, position, parent);
    if (m)
        lng_translate_menu(m, key);
    return m;
}

} // namespace

bool CDialogChat::eventFilter(QObject* watched, QEvent* e)
{
    bool in_input = watched == input_ || watched == input_->viewport();
    bool in_history = watched == history_ || watched == history_->viewport();
    if (!in_input && !in_history)
        return ui_dialog::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::KeyPress:
        return watched == input_ && on_key(static_cast<QKeyEvent*>(e));
    case QEvent::Wheel:
        return on_wheel(static_cast<QWheelEvent*>(e));
    case QEvent::ContextMenu:
        // The boxes' own menus never show: the right button's release
        // shows the window's.
        return true;
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() != Qt::RightButton || (watched != input_->viewport() && watched != history_->viewport()))
            return false;
        QMenu* menu = in_input ? BuildInputMenu() : BuildHistoryMenu();
        show_menu(menu, in_input, m->globalPosition().toPoint());
        return true;
    }
    default:
        return false;
    }
}

bool CDialogChat::on_key(QKeyEvent* e)
{
    if (plain_enter(e)) {
        // The input box takes no Enter of its own: it presses the default
        // button, the Send button.
        if (send_->isEnabled())
            send_->click();
        return true;
    }
    if (!(e->modifiers() & Qt::ControlModifier))
        return false;
    int key = e->key();
    if (key != Qt::Key_BracketRight && key != Qt::Key_BracketLeft && key != Qt::Key_0)
        return false;
    // A held key zooms once, on its first press.
    if (e->isAutoRepeat())
        return true;
    if (key == Qt::Key_0)
        SetZoom(chat_zoom_default);
    else
        SetZoom(zoom_ + (key == Qt::Key_BracketRight ? 2 : -2));
    return true;
}

bool CDialogChat::on_wheel(QWheelEvent* e)
{
    if (!(e->modifiers() & Qt::ControlModifier))
        return false;
    int dy = e->angleDelta().y();
    if (dy != 0)
        SetZoom(zoom_ + (dy > 0 ? 1 : -1));
    return true;
}

QMenu* CDialogChat::BuildInputMenu()
{
    QMenu* m = load_menu(MENU_POPUP_CHAT_MSG, IDM_CHAT_MSG, this);
    if (!m)
        return nullptr;
    std::string clip;
    bool has_text = ui_clipboard_get_text(this, clip);
    cx_menu_grey(m, cx_menu_item::command(ID_CHAT_PASTE), !has_text);
    cx_menu_grey(m, cx_menu_item::command(ID_CHAT_PASTE_AND_SEND), !has_text);
    cx_menu_grey(m, cx_menu_item::command(ID_CHAT_CLEAR), input_->document()->isEmpty());
    return m;
}

QMenu* CDialogChat::BuildHistoryMenu()
{
    QMenu* m = load_menu(MENU_POPUP_CHAT_LOG, IDM_CHAT_LOG, this);
    if (!m)
        return nullptr;
    cx_menu_grey(m, cx_menu_item::command(ID_CHAT_COPY), !history_->textCursor().hasSelection());
    cx_menu_grey(m, cx_menu_item::command(ID_CHAT_CLEAR), history_->document()->isEmpty());
    // A load in progress greys the item too: a second one would add every
    // page twice.
    cx_menu_grey(m, cx_menu_item::command(ID_CHAT_LOAD), history_loaded_ || loading_);
    return m;
}

void CDialogChat::show_menu(QMenu* menu, bool input_menu, QPoint global)
{
    if (!menu)
        return;
    raise();
    activateWindow();
    uint32_t id = 0;
    {
        // The program's menus all wear the skin.
        CxMenu look(cx_default_skin.popup_look, menu);
        id = look.Track(this, global);
    }
    delete menu;
    if (id == 0)
        return;
    if (input_menu)
        OnInputMenuCommand(id);
    else
        OnHistoryMenuCommand(id);
}

void CDialogChat::OnInputMenuCommand(uint32_t id)
{
    switch (id) {
    case ID_CHAT_PASTE:
    case ID_CHAT_PASTE_AND_SEND: {
        std::string clip;
        if (!ui_clipboard_get_text(this, clip))
            return;
        // A paste over the chat's bound is refused at the input (through
        // input_refused), and nothing is sent.
        if (!input_->PasteText(QString::fromStdString(clip)))
            return;
        // The send runs as the Send button's command once the menu's
        // events are done, as a posted command would.
        if (id == ID_CHAT_PASTE_AND_SEND)
            QMetaObject::invokeMethod(this, [this] { OnOK(); }, Qt::QueuedConnection);
        break;
    }
    case ID_CHAT_CLEAR:
        input_->setUpdatesEnabled(false);
        input_->clear();
        input_->setUpdatesEnabled(true);
        break;
    default:
        break;
    }
}

void CDialogChat::StartFlash()
{
    if (flashing_)
        return;
    flashing_ = true;
    x11_set_attention(this, true);
}

void CDialogChat::StopFlash()
{
    if (!flashing_)
        return;
    flashing_ = false;
    x11_set_attention(this, false);
}

void CDialogChat::changeEvent(QEvent* e)
{
    ui_dialog::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        StopFlash();
    } else if (e->type() == QEvent::WindowStateChange && isMinimized()) {
        QWidget* main = owner_.data();
        if (main && main->isVisible()) {
            main->raise();
            main->activateWindow();
        }
    }
}

void CDialogChat::closeEvent(QCloseEvent* e)
{
    // The window manager's close button only hides a chat window, even
    // while a load runs; Escape (OnCancel) cancels the load first.
    StopFlash();
    e->accept();
}

void CDialogChat::hideEvent(QHideEvent* e)
{
    ui_dialog::hideEvent(e);
    // A spontaneous hide is the window being minimised; the program's own
    // hide ends the window's showing, so its place is saved now.
    if (!e->spontaneous()) {
        settle_.cancel();
        SaveRect(current_rect());
    }
}

void CDialogChat::setVisible(bool visible)
{
    QWindow* handle = windowHandle();
    // Read from the X server: what Qt read of a window manager's move can
    // be stale.
    if (!visible && isVisible() && !isMinimized() && handle) {
        ui_learn_window_position(this);
        hidden_frame_ = handle->framePosition();
        hidden_placed_ = true;
    }
    // The frame's corner, which Qt turns into the hints of the next mapping
    // whatever gravity it gives them; its own setGeometry of an unchanged
    // place does nothing, and the window manager would place the window
    // anew.
    if (visible && isHidden() && hidden_placed_ && handle) {
        setAttribute(Qt::WA_Moved);
        handle->setFramePosition(hidden_frame_);
    }
    ui_dialog::setVisible(visible);
}

void CDialogChat::InputError(uint32_t text_id) { balloon_.ShowError(IDC_CHAT_INPUT, text_id); }

bool CDialogChat::InputFits(const QString& text)
{
    const size_t size = size_t(text.toUtf8().size());
    if (size <= chat_text_max)
        return true;
    SayTooLong(size);
    return false;
}

void CDialogChat::SayTooLong(size_t size) { say_over_bound(IDS_CHAT_E_TOO_LONG, size); }

void CDialogChat::SayPasteTooLong(size_t size) { say_over_bound(IDS_CHAT_E_PASTE_TOO_LONG, size); }

void CDialogChat::say_over_bound(uint32_t text_id, size_t size)
{
    const std::string most = grouped(chat_text_max);
    const std::string has = grouped(size);
    char words[1024];
    snprintf(words, sizeof words, lng_format_text(text_id).c_str(), most.c_str(), has.c_str());
    balloon_.ShowErrorText(IDC_CHAT_INPUT, words);
    input_->setFocus();
}

void CDialogChat::on_ipc_dead(bool)
{
    if (!m_sending)
        return;
    // No answer comes on this link: the message stays in the input, to be
    // sent again once the interface is connected again.
    m_sending = false;
    input_->setReadOnly(false);
    InputError(IDS_CHAT_E_LINK_ENDED);
}

QString CDialogChat::InputText() const { return input_->toPlainText(); }
