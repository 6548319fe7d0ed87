// The main window's menu bar: which popups it shows, how each popup is set
// up as it opens, and the commands of the bar and the window's buttons.

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/win32/main_window/attach_dialog_lock.h"
#include "client2/ui/win32/controls/cx_menu.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/main_window/chat_router.h"
#include "client2/ui/win32/chat/dialog_chat.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/main_window/main_dialogs.h"
#include "client2/ui/win32/main_window/main_link_events.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "client2/ui/win32/main_window/peer_windows.h"
#include "client2/ui/win32/main_window/main_app_ops.h"
#include "client2/ui/win32/main_window/main_status.h"
#include "client2/ui/win32/shell/ui_shell.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "client2/shared/secret_string.h"
#include "common/log.h"
#include "stack/url_split.h"

#include <QApplication>
#include <QMenu>

#ifndef TARNELL_RELEASE_NOTES_URL
// A build may define its own address. OnCommand puts whichever one is used through the same https
// test as the other pages, so a replacement with another scheme is logged and not opened.
#define TARNELL_RELEASE_NOTES_URL "https://support.tarnell.example/help/whats-new"
#endif

namespace {

enum : uint32_t {
    ID_ADMINCENTER = 32784,
};

constexpr uint32_t NET_gateway = 0x40000;      // network bits: a gateway network
constexpr uint32_t MSHP_gateway_missing = 0x80; // membership bits: its gateway is not there
// These are bits of sta_.bits2, whose two lowest bits are read apart from them as a mode. Create
// and join count only when that mode is not 0; in mode 0 both commands are offered whatever these
// bits say.
constexpr uint32_t BITS2_create = 0x4;
constexpr uint32_t BITS2_join = 0x8;
constexpr uint32_t BITS2_attached = 0x80;
constexpr uint32_t BITS2_attach_pending = 0x100;
// Two bits, 0x80 and 0x20, handled as one setting: OnPreferences reacts when either of them
// changes.
constexpr uint32_t CORE_ip_mode = 0xA0;

// Popup identities by their place in the full bar.
enum : int { POPUP_system = 0, POPUP_network = 1, POPUP_status = 2, POPUP_help = 3 };

// The query of each web page's address.
const char* web_page_query(uint32_t id)
{
    switch (id) {
    case ID_WEBSITE:
    case ID_ADMINCENTER: return "r=tarnell&t=page&u=www";
    case ID_SUPPORT: return "r=support_tarnell";
    case ID_COMMUNITY: return "r=tarnell&t=page&u=forums";
    // Null tells OnCommand that the id has no page under the redirect base; it then tries the
    // release notes and otherwise drops the command.
    default: return nullptr;
    }
}

// An item's English text in the menu bar's table, for an item put back
// into a popup (the language file's text then replaces it).
QString table_text(int popup, uint32_t id)
{
    if (const menu_popup_def* def = menu_popup(IDR_MENU_MAIN, popup))
        for (const menu_item_def& item : def->items)
            if (item.kind == menu_item_kind::command && item.id == id)
                return QString::fromUtf8(item.text);
    // Empty when the table has no such popup, or the popup no command with this id. Separators and
    // other kinds are passed over even if their id matches.
    return {};
}

bool any_usable_gateway(const ui& u)
{
    // One network with the gateway bit set and the missing bit clear is enough. The callback
    // returns nothing, so it cannot end the walk early and only ever raises the flag.
    bool any = false;
    u.for_each_network([&](const win32_network& n) {
        if ((n.bits & NET_gateway) && !(n.mshp & MSHP_gateway_missing))
            any = true;
    });
    return any;
}

// What Preferences may change that needs a follow-up.
struct prefs_copy {
    // OnPreferences takes one copy before the dialog and one after it and compares them, so the
    // members must be values: a reference into the configuration would show no difference. A
    // setting that needs a follow-up has to be added both here and in the constructor.
    uint32_t core_bits;
    bool taskbar, chat_taskbar, peer_taskbar, hide_offlines, disable_upnp;
    chat_colors colors;
    uint32_t label_type;
    std::string label_conn, label_disc;
    // presence_peers is the combined effect of two settings. With presence off, switching
    // status_peer on leaves it false in both copies, so the peers' items are not refreshed for
    // nothing.
    bool presence, presence_peers;
    uint32_t pc_mask, pc_auth_type, pc_sa_options, pc_sa_mask, pc_block_mask;
    secret_string pc_pass; // the peers' password, wiped when the copy goes

    explicit prefs_copy(const win32_config& c)
        : core_bits(c.core_bits), taskbar(c.taskbar), chat_taskbar(c.chat_taskbar), peer_taskbar(c.peer_taskbar),
          hide_offlines(c.hide_offlines), disable_upnp(c.disable_upnp), colors(c.colors), label_type(c.label_defaults.label_type),
          label_conn(c.label_defaults.label_conn), label_disc(c.label_defaults.label_disc), presence(c.presence),
          presence_peers(c.presence && c.status_peer), pc_mask(c.peer_defaults.mask),
          pc_auth_type(c.peer_defaults.auth_type), pc_sa_options(c.peer_defaults.sa_options),
          pc_sa_mask(c.peer_defaults.sa_mask), pc_block_mask(c.peer_defaults.block_mask),
          pc_pass(c.peer_defaults.auth_pass)
    {
    }

    bool peer_connection_differs(const prefs_copy& o) const
    {
        // The UPnP switch is not one of the peer defaults, but it counts here as well, so changing
        // it alone brings up the same message.
        return pc_mask != o.pc_mask || pc_auth_type != o.pc_auth_type || pc_pass != o.pc_pass ||
               pc_sa_options != o.pc_sa_options || pc_sa_mask != o.pc_sa_mask || pc_block_mask != o.pc_block_mask ||
               disable_upnp != o.disable_upnp;
    }
};

} // namespace

// Brings the bar in line with the current state. network_shown_ and status_shown_ record what the
// bar holds, so a repeated call neither inserts a popup twice nor removes a neighbour; they must
// change together with the bar, since the positions are worked out from them.
void CDialogMain::UpdateMenus()
{
    QMenu* bar = GetMenu();
    if (!bar || !network_popup_ || !status_popup_)
        return;
    const uint32_t mode = sta_.bits2 & 3;

    // True when the Network popup has to go. With bits2 at 0x1 the mode is 1 and neither action is
    // allowed, so it goes; with 0x5 the create bit keeps it. A usable gateway network removes it
    // in any mode.
    const bool no_network = (mode != 0 && !(sta_.bits2 & (BITS2_create | BITS2_join))) || any_usable_gateway(u_);
    if (no_network && network_shown_) {
        // Taken out of the bar but not given up: network_popup_ is inserted again when the state
        // allows it.
        cx_menu_remove(bar, cx_menu_item::at(POPUP_network));
        network_shown_ = false;
    } else if (!no_network && !network_shown_) {
        cx_menu_insert_popup(bar, POPUP_network, network_popup_);
        lng_set_menu_pos_text(bar, POPUP_network, IDM_MAIN, IDM_NETWORK);
        network_shown_ = true;
    }

    // Worked out after the Network popup is settled, as its presence shifts what follows: the
    // Status popup belongs at 2 with Network shown and at 1 without.
    const int status_pos = network_shown_ ? POPUP_status : POPUP_network;
    const bool status = cfg_.presence && sta_.state == STATE_online;
    if (status && !status_shown_) {
        cx_menu_insert_popup(bar, status_pos, status_popup_);
        lng_set_menu_pos_text(bar, status_pos, IDM_MAIN, IDM_PRESENCE);
        status_shown_ = true;
    } else if (!status && status_shown_) {
        cx_menu_remove(bar, cx_menu_item::at(status_pos));
        status_shown_ = false;
    }

    // Help comes last: at 3 with both optional popups shown, at 2 with one of them, at 1 with
    // neither.
    const int help_pos = status_pos + (status_shown_ ? 1 : 0);
    QAction* help_action = cx_menu_find(bar, cx_menu_item::at(help_pos));
    if (QMenu* help = help_action ? help_action->menu() : nullptr) {
        QAction* first = cx_menu_find(help, cx_menu_item::at(0));
        const bool has_update = first && cx_menu_command(first) == ID_UPDATES;
        if (mode != 0 && has_update) {
            // Both deletions name place 0: the first takes the updates item, which moves its
            // separator up for the second to take.
            cx_menu_delete(help, cx_menu_item::at(0));
            cx_menu_delete(help, cx_menu_item::at(0));
        } else if (mode == 0 && !has_update) {
            // The separator goes in first and the item then pushes it down to place 1. The test of
            // the first item above keeps later calls from adding another pair.
            cx_menu_insert_separator(help, 0);
            cx_menu_insert(help, 0, ID_UPDATES, table_text(POPUP_help, ID_UPDATES));
            lng_set_menu_cmd_text(help, ID_UPDATES, IDM_HELP, ID_UPDATES);
        }
    }
    LayoutMenuBar();
    RedrawMenuBar();
}

void CDialogMain::OnInitMenuPopup(QMenu* popup, int index, bool window_menu)
{
    if (!window_menu || !popup)
        return;
    // Turns the place in the bar back into a POPUP_ identity by counting the hidden popups in,
    // Network before Status. With both hidden, Help opens at index 1, becomes 2 and then 3; with
    // only Network hidden, Status at index 1 becomes 2 and stays there.
    int id = index;
    if (id != 0 && !network_shown_)
        ++id;
    if (id >= 2 && !status_shown_)
        ++id;
    const bool online = sta_.state == STATE_online;
    switch (id) {
    case POPUP_system:
        cx_menu_delete(popup, cx_menu_item::command(ID_SET_PASSWORD));
        if (sta_.bits2 & (BITS2_attached | BITS2_attach_pending))
            cx_menu_delete(popup, cx_menu_item::command(ID_SYS_ATTACH));
        else {
            // The popup keeps its changes between openings, so the item is put back only if place
            // 1 does not already hold it. The greying below is set again each time, as the state
            // may have changed since.
            QAction* at1 = cx_menu_find(popup, cx_menu_item::at(1));
            if (!at1 || cx_menu_command(at1) != ID_SYS_ATTACH) {
                cx_menu_insert(popup, 1, ID_SYS_ATTACH, table_text(POPUP_system, ID_SYS_ATTACH));
                lng_set_menu_cmd_text(popup, ID_SYS_ATTACH, IDM_SYSTEM, ID_SYS_ATTACH);
            }
            cx_menu_grey(popup, cx_menu_item::command(ID_SYS_ATTACH), !online);
        }
        break;
    case POPUP_network: {
        const uint32_t mode = sta_.bits2 & 3;
        // Both items go out first, so putting back the permitted ones cannot leave duplicates. In
        // mode 1 with only the join bit set, for example, just Join returns.
        cx_menu_delete(popup, cx_menu_item::command(ID_NET_CREATE));
        cx_menu_delete(popup, cx_menu_item::command(ID_NET_JOIN));
        if (mode == 0 || (sta_.bits2 & BITS2_create)) {
            cx_menu_insert(popup, -1, ID_NET_CREATE, table_text(POPUP_network, ID_NET_CREATE));
            lng_set_menu_cmd_text(popup, ID_NET_CREATE, IDM_NETWORK, ID_NET_CREATE);
            cx_menu_grey(popup, cx_menu_item::command(ID_NET_CREATE), !online);
        }
        if (mode == 0 || (sta_.bits2 & BITS2_join)) {
            cx_menu_insert(popup, -1, ID_NET_JOIN, table_text(POPUP_network, ID_NET_JOIN));
            lng_set_menu_cmd_text(popup, ID_NET_JOIN, IDM_NETWORK, ID_NET_JOIN);
            cx_menu_grey(popup, cx_menu_item::command(ID_NET_JOIN), !online);
        }
        break;
    }
    case POPUP_status:
        status_line_->check_item(popup);
        break;
    case POPUP_help:
        cx_menu_grey(popup, cx_menu_item::command(ID_UPDATES), sta_.update_state > 1);
        break;
    default:
        break;
    }
}

void CDialogMain::OnCommand(uint32_t id)
{
    // The status line sees every command first, and an id it accepts never reaches the switch
    // below.
    if (status_line_->on_command(id))
        return;
    switch (id) {
    case ID_NET_CREATE:
        OnCreateNetwork();
        return;
    case ID_NET_JOIN:
        OnJoinNetwork();
        return;
    case ID_SYS_PREFS:
        OnPreferences();
        return;
    case ID_SYS_ATTACH:
        OnAttachAccount();
        return;
    case ID_SET_PASSWORD:
        OnSetLoginPassword();
        return;
    case ID_ABOUT:
        OnAbout();
        return;
    case ID_UPDATES:
        ui_ipc_send_update_get_version(u_);
        return;
    case ID_DIAGNOSTICTOOL:
        dialogs_.self_diagnosis();
        return;
    case ID_APP_EXIT:
        app_.request_quit();
        return;
    default:
        break;
    }
    std::string url;
    // The query is appended as it stands, so the base must end where a query can begin, for
    // instance in a question mark.
    if (const char* query = web_page_query(id))
        url = sta_.redirect_base + query;
    else if (id == ID_RELEASENOTES)
        url = TARNELL_RELEASE_NOTES_URL;
    else
        return;
    // Only the web site's own secure pages: an address from elsewhere
    // (the engine gives the base) is never handed to the desktop.
    if (!url_has_scheme(url, "https")) {
        log_printf("ui: not opening a web page that is not https: %s\n", url.c_str());
        return;
    }
    if (open_web_page)
        open_web_page(url);
    else
        ui_shell_open(url);
}

void CDialogMain::OnCreateNetwork()
{
    // The menu greys this command only as its popup opens, and the state can change after that, so
    // it is tested again here.
    if (sta_.state != STATE_online)
        return;
    const int rc = dialogs_.create_network(*this);
    // The tip and the page are refreshed whatever the dialog returned, and before on_attach_needed
    // takes over.
    tray_->update_tip();
    UpdatePage();
    if (rc == dlg_attach_needed)
        on_attach_needed();
}

void CDialogMain::OnJoinNetwork()
{
    if (sta_.state != STATE_online)
        return;
    const int rc = dialogs_.join_network(*this);
    tray_->update_tip();
    UpdatePage();
    if (rc == dlg_attach_needed)
        on_attach_needed();
}

void CDialogMain::OnCancelAttachRequest()
{
    if (sta_.state != STATE_online || !(sta_.bits2 & BITS2_attach_pending))
        return;
    // Only the request is sent. The pending bit is left alone, so the menu and the panel keep
    // showing the attachment as pending until the state itself changes.
    ui_ipc_send_cli_attach(u_, std::string(), 0);
}

void CDialogMain::OnAttachAccount()
{
    if (sta_.bits2 & (BITS2_attached | BITS2_attach_pending))
        return;
    {
        // The inner braces end the hold as soon as the dialog returns, before the tray's tip is
        // updated.
        attach_lock_hold hold;
        dialogs_.attach_account(*this);
    }
    tray_->update_tip();
}

void CDialogMain::OnSetLoginPassword()
{
    // The modal dialog runs its own event loop, so the command can arrive again while it is open;
    // the second call then brings the active modal window forward instead of opening another.
    if (login_password_open_) {
        if (QWidget* open = QApplication::activeModalWidget()) {
            open->raise();
            open->activateWindow();
        }
        return;
    }
    login_password_open_ = true;
    if (sta_.bits & 0x80000000u)
        dialogs_.change_login_password(*this);
    else {
        std::string password;
        if (dialogs_.set_login_password(*this, password) == dlg_ok)
            ui_ipc_send_set_pass(u_, password, std::string());
        std::fill(password.begin(), password.end(), '\0');
    }
    // Each path after the flag is set must come through here: an early return in between would
    // leave the command unable to open its dialog again.
    login_password_open_ = false;
}

void CDialogMain::OnAbout()
{
    if (about_open_) {
        if (QWidget* open = QApplication::activeModalWidget()) {
            open->raise();
            open->activateWindow();
        }
        return;
    }
    about_open_ = true;
    dialogs_.about(*this);
    about_open_ = false;
}

void CDialogMain::OnPreferences()
{
    const prefs_copy before(cfg_);
    int rc;
    {
        attach_lock_hold hold;
        rc = dialogs_.preferences(*this);
    }
    if (rc != dlg_ok)
        return;
    const prefs_copy after(cfg_);

    // The exclusive or leaves just the changed bits: going from 0x20 to 0x80 gives 0xA0 and
    // counts, while a change of 0x1000 alone is masked away. The wait is set up before the
    // configuration is sent, so that an answer cannot come ahead of it.
    if ((before.core_bits ^ after.core_bits) & CORE_ip_mode)
        link_events_->await_ipv6_answer(after.core_bits & CORE_ip_mode);
    ui_ipc_send_set_config(u_);

    if (before.taskbar != after.taskbar)
        ShowInTaskbar(after.taskbar);
    if (before.peer_taskbar != after.peer_taskbar)
        peer_windows_->show_in_taskbar(after.peer_taskbar);
    if (before.hide_offlines != after.hide_offlines)
        main_tree_->ShowOfflineMembers(!after.hide_offlines);
    if (before.chat_taskbar != after.chat_taskbar)
        chats_->for_each_window([&](CDialogChat& w) { ui_set_window_taskbar_button(&w, after.chat_taskbar); });
    if (!(before.colors == after.colors))
        chats_->for_each_window([](CDialogChat& w) { w.ApplyColors(); });
    // Not a comparison with the earlier copy: whenever this bit is clear after OK, the chat
    // windows are hidden, even if it was clear before.
    if (!(after.core_bits & 0x1000))
        chats_->for_each_window([](CDialogChat& w) { w.hide(); });
    if (before.presence != after.presence) {
        // Switching presence either way drops a status that was set. The configuration went out
        // above with the old status, so it has to be sent a second time.
        if (!cfg_.core_status.empty()) {
            cfg_.core_status.clear();
            cfg_.auto_away = false;
            ui_ipc_send_set_config(u_);
        }
        // The Status popup depends on cfg_.presence, so the bar is rebuilt once the setting has
        // changed.
        UpdateMenus();
        status_line_->update();
    }
    if (before.presence_peers != after.presence_peers)
        u_.for_each_peer([&](win32_peer& p) { UpdatePeerItems(&p); });
    if (before.label_type != after.label_type || before.label_conn != after.label_conn ||
        before.label_disc != after.label_disc) {
        // The new label texts are compiled before the peers' labels are refreshed, so the refresh
        // does not run ahead of the changed defaults.
        cfg_.label_defaults.compile_labels();
        u_.for_each_peer([&](win32_peer& p) { RefreshPeerLabel(&p, 0, true); });
        ui_request_stats_all(u_);
    }

    // In any mode but 0 the work ends here, before the message about the peers' settings.
    if ((sta_.bits2 & 3) != 0)
        return;
    // Showing the message is all that happens here; this method does not write the new defaults
    // into the existing peers.
    if (before.peer_connection_differs(after))
        show_message_box(lng_text(1, IDS_GLOBAL_PEER_SETTING, 0), MB_ICONASTERISK);
    tray_->update_tip();
}

