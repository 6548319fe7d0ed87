// The main window's tray icon: its tip, blink and balloon, the clicks on
// it, its menu, and popping the messages that wait in the tray queue.

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/model/notification_downloader.h"
#include "client2/ui/main_window/state_view.h"
#include "client2/ui/main_window/tray_texts.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/win32/controls/cx_menu.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/main_window/main_dialogs.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "client2/ui/win32/app/ui_app.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>

#include <ctime>

namespace {

// The front message of u_.tray and the engine's state are turned into an icon, a tip and a
// balloon, and clicks on the icon into window, menu or message actions. tray_icon_now_ and
// tray_tip_cache_ hold what the icon shows, so changes made before AddTrayIcon are kept and go out
// with it. A click enters at OnTrayNotify and goes on to FoldAction, PopTrayMessage or, through
// the menu, OnTrayCommand. tray_popup_running_ is set while a message is popped and holds back
// both the balloon and a second pop.
constexpr int tray_balloon_ms = 30000;
constexpr int tray_blink_ms = 650;
// The "Set Status" popup's place in the tray menu.
constexpr int tray_status_position = 4;

bool window_folded(const win32_state& s) { return s.window_mode == WMODE_minimised || s.window_mode == WMODE_tray; }

} // namespace

// Takes ownership and drops the icon held before. Null is accepted, so code that uses tray_ here
// tests it first. The new icon is only shown by AddTrayIcon.
void CDialogMain::set_tray_icon(std::unique_ptr<tray_icon> icon)
{
    tray_ = std::move(icon);
    if (tray_)
        tray_->clicked = [this](tray_click c) { OnTrayNotify(c); };
}

void CDialogMain::AddTrayIcon()
{
    // An icon chosen by an earlier tip update or blink is kept; only a first call without one asks
    // for the status icon.
    if (tray_icon_now_.isNull())
        tray_icon_now_ = StatusIcon();
    if (tray_)
        tray_->add(tray_icon_now_, QString::fromStdString(tray_tip_cache_));
    tray_added_ = true;
}

// An empty text asks for the current status, which is looked up only when no message waits in the
// queue.
void CDialogMain::UpdateTrayTip(const std::string& text)
{
    std::string status = text;
    tray_msg first;
    const bool queued = u_.tray.front(first);
    if (!queued && status.empty())
        UpdateStatusLabel(&status);
    auto label = [this](const win32_peer& p) { return peer_label_text(cfg_, &p).toStdString(); };
    std::optional<std::string> tip = tray_tip_text(u_, queued ? &first : nullptr, status, label);
    // Returns before the icon is recomputed, so a caller that needs a fresh icon under an
    // unchanged tip must send it itself, as on_tray_empty does.
    if (!tip || *tip == tray_tip_cache_)
        return;
    tray_tip_cache_ = *tip;
    tray_icon_now_ = StatusIcon();
    if (tray_added_ && tray_)
        tray_->modify(tray_icon_now_, QString::fromStdString(tray_tip_cache_));
}

void CDialogMain::TrayBlink()
{
    blink_phase_ = !blink_phase_;
    tray_icon_now_ = blink_phase_ ? status_icons_[5] : StatusIcon();
    if (tray_added_ && tray_)
        tray_->modify(tray_icon_now_, QString::fromStdString(tray_tip_cache_));
}

void CDialogMain::UpdateTrayBalloon()
{
    // A message being popped needs no balloon of its own, so an empty one with no duration is
    // sent, just as for an empty queue.
    if (tray_popup_running_ || u_.tray.empty()) {
        if (tray_added_ && tray_)
            tray_->balloon({}, {}, 0);
        return;
    }
    tray_msg first;
    u_.tray.front(first);
    auto label = [this](const win32_peer& p) { return peer_label_text(cfg_, &p).toStdString(); };
    std::optional<std::string> text = tray_balloon_text(u_, first, label);
    // This message has no balloon text; whatever balloon was sent before is left alone.
    if (!text)
        return;
    if (tray_added_ && tray_)
        tray_->balloon(QString::fromStdString(tray_balloon_title()), QString::fromStdString(*text), tray_balloon_ms);
}

void CDialogMain::on_tray_front(const tray_msg&)
{
    // SetTimer reuses the timer of this id, so a new front message during a blink starts the 650
    // ms interval again.
    SetTimer(TIMER_tray_blink, tray_blink_ms);
    UpdateTrayTip();
    UpdateTrayBalloon();
}

void CDialogMain::on_tray_empty()
{
    KillTimer(TIMER_tray_blink);
    // The blink may have left its own icon in place.
    blink_phase_ = false;
    // Sent here because UpdateTrayTip stops early when the tip text is unchanged, which would
    // leave the blink's icon standing.
    tray_icon_now_ = StatusIcon();
    if (tray_added_ && tray_)
        tray_->modify(tray_icon_now_, QString::fromStdString(tray_tip_cache_));
    UpdateTrayTip();
    UpdateTrayBalloon();
}

void CDialogMain::on_set_network(win32_network*, bool)
{
    UpdatePage();
    UpdateTrayTip();
}

void CDialogMain::OnTrayNotify(tray_click click)
{
    // While a modal dialog runs, a click only brings it forward.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // The window is raised first so that the dialog, raised after it, ends up on top.
        if (isVisible())
            raise();
        modal->raise();
        modal->activateWindow();
        return;
    }
    switch (click) {
    case tray_click::press:
        if (isVisible() && !isMinimized()) {
            raise();
            activateWindow();
        }
        break;
    case tray_click::fold:
        FoldAction();
        break;
    case tray_click::balloon:
        if (isVisible() && !isMinimized()) {
            raise();
            activateWindow();
        }
        PopTrayMessage();
        break;
    case tray_click::context: {
        // The menu has the window as its parent, but is deleted here after each use; otherwise
        // every right click would leave one behind until the window goes. It outlives both its
        // look and the command it starts.
        std::unique_ptr<QMenu> menu(BuildTrayMenu());
        if (!menu)
            break;
        if (isVisible())
            raise();
        CxMenu look(cx_default_skin.popup_look, menu.get());
        look.MarkOwnerDraw();
        const uint32_t id = look.Track(this, QCursor::pos());
        OnTrayCommand(id);
        break;
    }
    }
}

// The caller owns the result, which is null when the menu cannot be loaded. Items addressed by
// position are edited before the first two are removed, since that would shift the status popup
// from position 4 to 2.
QMenu* CDialogMain::BuildTrayMenu()
{
    QMenu* menu = cx_menu_load(IDR_MENU_POPUPS, MENU_POPUP_TRAY, this);
    if (!menu)
        return nullptr;
    lng_translate_menu(menu, IDM_TRAY);
    if (cfg_.presence) {
        lng_set_menu_pos_text(menu, tray_status_position, IDM_TRAY, IDM_PRESENCE);
        if (sta_.state != STATE_online)
            cx_menu_grey(menu, cx_menu_item::at(tray_status_position), true);
        else if (QAction* a = cx_menu_find(menu, cx_menu_item::at(tray_status_position)); a && a->menu())
            CheckStatusItem(a->menu());
    } else
        cx_menu_delete(menu, cx_menu_item::at(tray_status_position));
    // Setting the login password is reached through the window only.
    cx_menu_delete(menu, cx_menu_item::command(ID_SET_PASSWORD));
    lng_set_menu_item_text(menu, IDM_TRAY, ID_POWER, state_offline(sta_.state) ? 1 : 0);

    const bool hidden_mode = (sta_.bits2 & 3) == 2;
    if (tray_popup_running_ || (u_.tray.empty() && hidden_mode)) {
        cx_menu_delete(menu, cx_menu_item::at(0));
        // The first removal moves the next item up to position 0, so the same call again removes
        // what stood at position 1.
        cx_menu_delete(menu, cx_menu_item::at(0));
    } else {
        // The variants follow FoldAction's order: 2 when a message waits, 1 when the window would
        // be restored, 0 when it would be folded.
        const uint32_t v = !u_.tray.empty() ? 2 : window_folded(sta_) ? 1 : 0;
        lng_set_menu_item_text(menu, IDM_TRAY, ID_FOLD, v);
        cx_menu_set_default(menu, cx_menu_item::command(ID_FOLD));
    }
    return menu;
}

void CDialogMain::OnTrayCommand(uint32_t id)
{
    if (OnStatusCommand(id))
        return;
    switch (id) {
    case ID_SET_PASSWORD:
        OnSetLoginPassword();
        break;
    case ID_APP_EXIT:
        log_printf("ui: OnClose()\n");
        app_.request_quit();
        break;
    case ID_POWER:
        OnPower();
        break;
    case ID_ABOUT:
        OnAbout();
        break;
    case ID_FOLD:
        FoldAction();
        break;
    default:
        break;
    }
}

// A waiting message comes first, then restoring a folded window, then folding an open one; the
// last is skipped in UI mode 2.
void CDialogMain::FoldAction()
{
    if (PopTrayMessage())
        return;
    if (window_folded(sta_)) {
        RestoreWindow();
        return;
    }
    if ((sta_.bits2 & 3) == 2)
        return;
    if (cfg_.taskbar)
        showMinimized();
    else
        hide();
    // Recorded for the hidden window as well as the minimised one, so window_folded is true for
    // both and the next call restores.
    sta_.window_mode = WMODE_minimised;
    sta_.changed = true;
}

// Returns true when a message was taken, even if nothing could be shown for it. The message stays
// at the front of the queue while its popup is open and is removed afterwards.
bool CDialogMain::PopTrayMessage()
{
    if (tray_popup_running_ || u_.tray.empty())
        return false;
    // Set before the balloon update, which then clears the balloon, and before any box, whose
    // event loop could lead back here.
    tray_popup_running_ = true;
    UpdateTrayBalloon();

    tray_msg m;
    u_.tray.front(m);
    tray_popup p = tray_popup_for(m, int64_t(time(nullptr)));
    switch (p.kind) {
    case tray_popup_kind::none:
        break;
    case tray_popup_kind::update_check:
        ui_ipc_send_update_get_version(u_);
        break;
    case tray_popup_kind::box:
        show_message_box(p.text, p.style, p.caption);
        break;
    case tray_popup_kind::notification: {
        cfg_.notif_last_msg_id = m.msg_id;
        cfg_.changed = true;
        notification_answer n;
        n.msg_id = m.msg_id;
        n.url = m.text3;
        n.priority = m.ntf_priority;
        n.width = m.num1;
        n.height = m.num2;
        dialogs_.show_notification(*this, n);
        break;
    }
    case tray_popup_kind::peer_chat:
        // The peer may have gone since the message was queued; then nothing opens, but the queue
        // still moves on. Networks are handled the same way below.
        if (auto* found = u_.find_peer(m.text1); found) {
            win32_peer* peer = found;
            u_.set_unread(*peer, false);
            tree_->viewport()->update();
            OpenPeerChat(peer, true);
        }
        break;
    case tray_popup_kind::network_chat:
        if (auto* found = u_.find_network(m.text2); found) {
            win32_network* n = found;
            u_.set_unread(*n, false);
            tree_->viewport()->update();
            OpenNetworkChat(n, true);
        }
        break;
    }

    // Cleared before the removal, so that a balloon update following it can show the next message.
    // The queue is read again because it may have emptied while the popup was open.
    tray_popup_running_ = false;
    tray_msg first;
    if (u_.tray.front(first)) {
        log_printf("tray: pop message, %d\n", int(first.type));
        u_.tray.remove(first);
    }
    return true;
}
