// The main window's tray icon: its tip, blink and balloon, the clicks on
// it, its menu, and popping the messages that wait in the tray queue.

#include "client2/ui/win32/main_window/main_tray.h"

#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/model/notification_downloader.h"
#include "client2/ui/main_window/state_view.h"
#include "client2/ui/main_window/tray_texts.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/win32/main_window/chat_router.h"
#include "client2/ui/win32/controls/cx_menu.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "client2/ui/win32/main_window/dialog_main.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/main_window/main_dialogs.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "client2/ui/win32/controls/png_resource.h"
#include "client2/ui/win32/main_window/main_app_ops.h"
#include "client2/ui/win32/main_window/main_status.h"
#include "client2/ui/win32/chat/peer_label.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

#include <ctime>

namespace {

// The time between two swaps of the icon, so a full turn of blink icon and status icon takes 1300
// ms.
constexpr int tray_blink_ms = 650;
// The "Set Status" popup's place in the tray menu.
constexpr int tray_status_position = 4;
// The icon that the blink shows in turn with the status icon.
constexpr uint32_t tray_blink_icon_id = 142;

bool tray_window_folded(const win32_state& s)
{
    return s.window_mode == WMODE_minimised || s.window_mode == WMODE_tray;
}

} // namespace

main_tray::main_tray(CDialogMain& window, main_app_ops& app, ui& u, main_dialogs& dialogs, chat_router& chats)
    : host_available([] { return ui_tray_host_available(); }), window_(window), app_(app), u_(u), dialogs_(dialogs),
      chats_(chats)
{
    listen_.start(u_, this);
}

main_tray::~main_tray() = default;

bool ui_tray_host_available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

// An empty host_available counts as no host. The question is put afresh on each call, so a host
// that turns up later is found; only the log line is held to one.
bool main_tray::host_present()
{
    const bool present = host_available && host_available();
    if (!present && !host_missing_logged_) {
        host_missing_logged_ = true;
        log_printf("ui: no tray host found, the main window minimises instead of hiding\n");
    }
    return present;
}

void main_tray::set_icon(std::unique_ptr<tray_icon> icon)
{
    icon_ = std::move(icon);
    // The callback holds `this`, which is sound because this object owns the icon and so outlives
    // it.
    if (icon_)
        icon_->clicked = [this](tray_click c) { on_click(c); };
}

// icon_now_ and tip_ may already be set here: update_tip() and blink() store them before the icon
// is added, and show_icon() holds them back until added_ is set. The status icon is fetched only
// if nothing has been stored yet.
void main_tray::add()
{
    if (icon_now_.isNull())
        icon_now_ = window_.StatusIcon();
    if (icon_)
        icon_->add(icon_now_, QString::fromStdString(tip_));
    added_ = true;
}

void main_tray::show_icon()
{
    if (added_ && icon_)
        icon_->modify(icon_now_, QString::fromStdString(tip_));
}

void main_tray::update_tip(const std::string& text)
{
    std::string status = text;
    tray_msg first;
    const bool queued = u_.tray.front(first);
    // The status line is asked for only when no message waits and the caller gave no text.
    if (!queued && status.empty())
        window_.status().update(&status);
    const win32_config& cfg = app_.config();
    auto label = [&cfg](const win32_peer& p) { return peer_label_text(cfg, &p).toStdString(); };
    std::optional<std::string> tip = tray_tip_text(u_, queued ? &first : nullptr, status, label);
    // No tip, or the same one, leaves the icon alone too, so a repeated refresh does not disturb a
    // blink. A new tip puts the status icon back until the next tick.
    if (!tip || *tip == tip_)
        return;
    tip_ = *tip;
    icon_now_ = window_.StatusIcon();
    show_icon();
}

void main_tray::blink()
{
    if (blink_icon_.isNull())
        blink_icon_ = load_icon_resource(tray_blink_icon_id);
    // The phase flips before it is read: starting from false, the first tick shows the blink icon,
    // the second the status icon.
    blink_phase_ = !blink_phase_;
    icon_now_ = blink_phase_ ? blink_icon_ : window_.StatusIcon();
    show_icon();
}

void main_tray::update_balloon()
{
    if (!added_ || !icon_)
        return;
    // Empty texts with a time of 0 take down a balloon that is still up, either because its
    // message is being shown right now or because the queue has run out.
    if (popup_running_ || u_.tray.empty()) {
        icon_->balloon({}, {}, 0);
        return;
    }
    tray_msg first;
    u_.tray.front(first);
    const win32_config& cfg = app_.config();
    auto label = [&cfg](const win32_peer& p) { return peer_label_text(cfg, &p).toStdString(); };
    std::optional<std::string> text = tray_balloon_text(u_, first, label);
    if (!text)
        return;
    icon_->balloon(QString::fromStdString(tray_balloon_title()), QString::fromStdString(*text), tray_balloon_ms);
}

// The message passed in is not used, since update_tip() and update_balloon() both read the queue's
// front themselves.
void main_tray::on_tray_front(const tray_msg&)
{
    window_.SetTimer(TIMER_tray_blink, tray_blink_ms);
    update_tip();
    update_balloon();
}

void main_tray::on_tray_empty()
{
    window_.KillTimer(TIMER_tray_blink);
    // The blink may have left its own icon in place.
    blink_phase_ = false;
    // Put back by hand, because update_tip() returns early when the tip has not changed and would
    // then leave the blink icon standing.
    icon_now_ = window_.StatusIcon();
    show_icon();
    update_tip();
    update_balloon();
}

void main_tray::on_click(tray_click click)
{
    // While a modal dialog runs, a click only brings it forward.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (window_.isVisible())
            window_.raise();
        modal->raise();
        modal->activateWindow();
        return;
    }
    switch (click) {
    case tray_click::press:
        if (window_.isVisible() && !window_.isMinimized()) {
            window_.raise();
            window_.activateWindow();
        }
        break;
    case tray_click::fold:
        window_.FoldAction();
        break;
    case tray_click::balloon:
        if (window_.isVisible() && !window_.isMinimized()) {
            // Raised before the pop; afterwards the window would come up over a chat that the pop
            // has just opened.
            window_.raise();
            window_.activateWindow();
        }
        pop_message();
        break;
    case tray_click::context: {
        // Owned here, so the menu lives until the chosen command has run, and is freed on each way
        // out.
        std::unique_ptr<QMenu> menu(build_menu());
        if (!menu)
            break;
        if (window_.isVisible())
            window_.raise();
        CxMenu look(cx_default_skin.popup_look, menu.get());
        look.MarkOwnerDraw();
        const uint32_t id = look.Track(&window_, QCursor::pos());
        on_command(id);
        break;
    }
    }
}

// Builds the menu anew for each click, from the state of that moment; null when the menu cannot be
// loaded. The order of the edits matters: the status popup is reached by its position, 4, so it is
// dealt with before the first two entries may go, which would move it to position 2.
QMenu* main_tray::build_menu()
{
    const win32_config& cfg = app_.config();
    const win32_state& sta = app_.state();
    QMenu* menu = cx_menu_load(IDR_MENU_POPUPS, MENU_POPUP_TRAY, &window_);
    if (!menu)
        return nullptr;
    lng_translate_menu(menu, IDM_TRAY);
    if (cfg.presence) {
        lng_set_menu_pos_text(menu, tray_status_position, IDM_TRAY, IDM_PRESENCE);
        if (sta.state != STATE_online)
            cx_menu_grey(menu, cx_menu_item::at(tray_status_position), true);
        else if (QAction* a = cx_menu_find(menu, cx_menu_item::at(tray_status_position)); a && a->menu())
            window_.status().check_item(a->menu());
    } else
        cx_menu_delete(menu, cx_menu_item::at(tray_status_position));
    // Setting the login password is reached through the window only.
    cx_menu_delete(menu, cx_menu_item::command(ID_SET_PASSWORD));
    lng_set_menu_item_text(menu, IDM_TRAY, ID_POWER, state_offline(sta.state) ? 1 : 0);

    // The low two bits are read as one number: a bits2 of 6 gives 2 and matches, 7 gives 3 and
    // does not.
    const bool hidden_mode = (sta.bits2 & 3) == 2;
    if (popup_running_ || (u_.tray.empty() && hidden_mode)) {
        cx_menu_delete(menu, cx_menu_item::at(0));
        // Position 0 again: with the first entry gone, the second has moved up into its place.
        cx_menu_delete(menu, cx_menu_item::at(0));
    } else {
        // Picks the fold entry's wording: a waiting message comes first (2), then a minimised or
        // tray window (1), then an open one (0).
        const uint32_t v = !u_.tray.empty() ? 2 : tray_window_folded(sta) ? 1 : 0;
        lng_set_menu_item_text(menu, IDM_TRAY, ID_FOLD, v);
        cx_menu_set_default(menu, cx_menu_item::command(ID_FOLD));
    }
    return menu;
}

void main_tray::on_command(uint32_t id)
{
    // The status object gets each id first and returns false for those outside its range, which
    // then reach the switch.
    if (window_.status().on_command(id))
        return;
    switch (id) {
    case ID_SET_PASSWORD:
        window_.OnSetLoginPassword();
        break;
    case ID_APP_EXIT:
        log_printf("ui: OnClose()\n");
        app_.request_quit();
        break;
    case ID_POWER:
        window_.OnPower();
        break;
    case ID_ABOUT:
        window_.OnAbout();
        break;
    case ID_FOLD:
        window_.FoldAction();
        break;
    default:
        break;
    }
}

// Shows the message while it is still in the queue and takes the front off only afterwards.
// popup_running_ guards the time between: a box can run its own event loop, and a click on the
// balloon during it would otherwise show the same message again. True is returned even for a kind
// that shows nothing, since an entry is still taken off.
bool main_tray::pop_message()
{
    if (popup_running_ || u_.tray.empty())
        return false;
    popup_running_ = true;
    // Called with the flag already set, so it clears the balloon of the message that is about to
    // be shown.
    update_balloon();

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
        // The id is recorded and the configuration marked as changed before the dialog opens, so
        // both already hold while it is up.
        app_.config().notif_last_msg_id = m.msg_id;
        app_.config().changed = true;
        notification_answer n;
        n.msg_id = m.msg_id;
        n.url = m.text3;
        n.priority = m.ntf_priority;
        n.width = m.num1;
        n.height = m.num2;
        dialogs_.show_notification(window_, n);
        break;
    }
    case tray_popup_kind::peer_chat:
        // A peer that has left the model since the message was queued opens nothing, and the
        // message is still dropped below; the network case works the same way.
        if (win32_peer* peer = u_.find_peer(m.text1)) {
            u_.set_unread(*peer, false);
            window_.tree()->viewport()->update();
            chats_.open_peer(peer, true);
        }
        break;
    case tray_popup_kind::network_chat:
        if (win32_network* n = u_.find_network(m.text2)) {
            u_.set_unread(*n, false);
            window_.tree()->viewport()->update();
            chats_.open_network(n, true);
        }
        break;
    }

    // Cleared before the removal: a balloon update that the removal brings on must find the flag
    // down, or it would clear the balloon instead of showing the next message.
    popup_running_ = false;
    tray_msg first;
    if (u_.tray.front(first)) {
        log_printf("tray: pop message, %d\n", int(first.type));
        u_.tray.remove(first);
    }
    return true;
}
