// The engine link's notices to the main window: what its thread posts, the
// link's start-up result and its end; the answers to the requests sent
// with this object as their receiver (the tree's go-online command, whose
// refusals ask about the gateway network or say why it cannot go online);
// the answer to a settings change that needs IPv6 first or that the engine
// could not save, and IPv6's loading.

#include "client2/ui/win32/main_window/main_link_events.h"

#include "client2/shared/ipc_types.h"
#include "client2/ui/web/browser_login_handoff.h"
#include "client2/ui/requests/dialog_result.h"
#include "client2/ui/link/event_loop_thread.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/requests/msgbox_layout.h"
#include "client2/ui/model/ui_model_events.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/win32/tray/desktop_notify.h"
#include "client2/ui/win32/tray/tray_icon.h"
#include "client2/ui/win32/main_window/dialog_main.h"
#include "client2/ui/win32/main_window/dialog_starting.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "client2/ui/win32/main_window/main_app_ops.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"
#include "platform/named_event.h"

namespace {

enum : uint8_t {
    ACK_other_gateway_online = 160,
    ACK_gateway_denied = 161,
    ACK_gateway_missing = 162,
    ACK_gateway_same_lan = 163,
    ACK_attach_needed = 167,
};

constexpr uint32_t NET_gateway = 0x40000;
constexpr uint32_t MSHP_gateway_missing = 0x80;
constexpr uint8_t NETOP_online = 1;
constexpr uint8_t NETOP_offline = 2;
constexpr uint8_t CONFIG_unsaved = 2;
constexpr uint8_t CONFIG_needs_ipv6 = 7;
constexpr uint8_t IPV6_not_installed = 2;
constexpr uint8_t LOAD_IPV6_failed = 2;

QString link_text_of(uint32_t id) { return QString::fromStdString(lng_text(1, id, 0)); }

} // namespace

main_link_events::main_link_events(CDialogMain& window, main_app_ops& app, ui& u) : window_(window), app_(app), u_(u)
{
    listen_.start(u_, this);
}

main_link_events::~main_link_events()
{
    listen_.stop();
    if (u_.ack_cb() == this)
        ui_set_ack_cb(u_, nullptr);
}

void main_link_events::await_answer(const std::string& network_id)
{
    ui_set_ack_cb(u_, this);
    pending_network_id_ = network_id;
}

void main_link_events::on_post(int kind, intptr_t arg)
{
    switch (kind) {
    case APPM_close:
        app_.request_quit();
        break;
    case APPM_no_engine:
        app_.on_no_engine();
        break;
    case IPCM_browser_login:
        browser_login_host::deliver_notice(arg);
        break;
    default:
        app_.link_message(u_, kind, arg);
        break;
    }
}

void main_link_events::on_ipc_init(int result)
{
    if (!renewing_) {
        app_.on_ipc_init(result);
        return;
    }
    renewing_ = false;
    if (result != 0) {
        end_with_engine();
        return;
    }
    // The picture is the engine's again; the user learns why the windows
    // may have changed meanwhile.
    const QString text = link_text_of(IDS_ENGINE_LINK_RENEWED);
    log_printf("sys: connected to the engine again: %s\n", text.toStdString().c_str());
    desktop_notify note;
    if (!note.show(link_text_of(IDS_APP_NAME), text, tray_balloon_ms))
        log_printf("sys: no desktop notification could be shown\n");
}

void main_link_events::end_with_engine()
{
    // The program ends as its exit does; the window goes with it. The user
    // learns why from a desktop notification, which outlives the program
    // where the tray's balloon would not. It goes as the balloons go, and
    // the program's next start takes it away sooner.
    log_printf("sys: the engine has stopped; the user interface ends with it\n");
    desktop_notify note;
    if (!note.show(link_text_of(IDS_APP_NAME), link_text_of(IDS_E_ENGINE_STOPPED), tray_balloon_ms))
        log_printf("sys: no desktop notification could be shown\n");
    else
        note.leave(ui_named_path(ui_named_dir(), desktop_notify_left_file));
    app_.request_quit();
}

void main_link_events::on_ipc_dead(bool flag)
{
    log_printf("sys: on_ipc_dead(%d)\n", flag ? 1 : 0);
    if (app_.app_started()) {
        // Our own exit closed the link: the program ends as it asked.
        if (app_.quit_requested()) {
            app_.request_quit();
            return;
        }
        // The engine ended the link. When it still runs (its socket
        // answers the renewal) the interface connects again; a renewal
        // whose own link dies before it is ready means the engine is gone.
        if (!renewing_ && app_.renew_link()) {
            renewing_ = true;
            log_printf("sys: the engine ended the link; connecting again\n");
            return;
        }
        renewing_ = false;
        end_with_engine();
        return;
    }
    if (!app_.link_waiting())
        return;
    close_starting_window();
    if (!app_.config().auto_start)
        show_message_box(lng_text(1, IDS_E_RPC_DEAD, 0), MB_ICONHAND);
    // The start-up sees the link that is not ready and fails.
    app_.end_link_wait();
}

void main_link_events::on_set_config_result(uint8_t result)
{
    const uint32_t bits = pending_ipv6_bits_;
    pending_ipv6_bits_ = 0;
    // The engine could not write the change to its folder: it keeps trying,
    // but until it can, a restart would bring the old settings back (an
    // old login password that the server then refuses).
    if (result == CONFIG_unsaved) {
        show_message_box(lng_text(1, IDS_E_SETTINGS_UNSAVED, 0), MB_ICONEXCLAMATION);
        return;
    }
    // The power button's login password came after another login had
    // logged the engine in with the one it holds, which stays.
    if (result == IPCR_logged_in) {
        show_message_box(lng_text(1, IDS_E_LOGIN_PASS_NOT_USED, 0), MB_ICONASTERISK);
        return;
    }
    if (result != CONFIG_needs_ipv6 || app_.state().ipv6_level != IPV6_not_installed)
        return;
    if (show_message_box(lng_text(1, IDS_INSTALL_IPV6, 0), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    ui_ipc_send_load_ipv6(u_);
    // Applied to the settings, and sent, once IPv6 is on.
    u_.set_load_ipv6_bits(bits);
}

std::string main_link_events::peer_name(const std::string& id) const
{
    const win32_peer* p = u_.find_peer(id);
    return p && !p->nickname.empty() ? p->nickname : id;
}

// The engine could not write a peer's settings (its folder takes no file):
// the stored ones stand, and the windows show them again, so the user must
// learn that the change did not hold.
void main_link_events::on_set_peer_cfg_result(uint8_t result, const std::string& id)
{
    if (result != IPCR_error)
        return;
    show_message_box(lng_format_one(IDS_E_PEER_SETTINGS_UNSAVED, peer_name(id)), MB_ICONEXCLAMATION);
}

// The same for a peer's stored key, whose trust the user set or which the
// user updated or removed: the stored key stands, and the windows show it
// again.
void main_link_events::on_peer_key_changed(uint8_t result, const std::string& id)
{
    if (result != IPCR_error)
        return;
    show_message_box(lng_format_one(IDS_E_PEER_KEY_UNSAVED, peer_name(id)), MB_ICONEXCLAMATION);
}

void main_link_events::on_load_ipv6(uint8_t result)
{
    if (result == LOAD_IPV6_failed)
        show_message_box(lng_text(1, IDS_ERR_INSTALL_IPV6, 0), MB_ICONEXCLAMATION);
}

void main_link_events::on_ack(uint8_t result, uint32_t)
{
    ui_set_ack_cb(u_, nullptr);
    switch (result) {
    case ACK_other_gateway_online:
        gateway_swap();
        break;
    case ACK_gateway_denied:
        show_message_box(lng_text(1, IDS_GATEWAY_DENIED, 0), MB_ICONEXCLAMATION);
        break;
    case ACK_gateway_missing: {
        // The answer may have to wait for the user: the id is kept by value.
        const std::string id = pending_network_id_;
        auto* found = u_.find_network(id);
        if (!found)
            break;
        const win32_network& n = *found;
        if (!(n.bits & NET_gateway) || !(n.mshp & MSHP_gateway_missing))
            break;
        // Yes: online as soon as the gateway is there; No: stay offline.
        const bool wait = show_message_box(lng_text(1, IDS_GATEWAY_OFFLINE, 0), MB_YESNO | MB_ICONQUESTION) == IDYES;
        ui_ipc_send_network_op(u_, id, wait ? NETOP_online : NETOP_offline, 1);
        break;
    }
    case ACK_gateway_same_lan:
        show_message_box(lng_text(1, IDS_GATEWAY_SAMELAN, 0), MB_ICONASTERISK);
        break;
    case ACK_attach_needed:
        window_.on_attach_needed();
        break;
    default:
        break;
    }
    pending_network_id_.clear();
}

// Only one gateway network can be online: the user may take the one that is
// offline to make room for the pending one.
void main_link_events::gateway_swap()
{
    const std::string id = pending_network_id_;
    if (!u_.find_network(id))
        return;
    std::string other;
    u_.for_each_network([&](const win32_network& n) {
        if (other.empty() && (n.bits & NET_gateway) && n.online)
            other = n.id;
    });
    if (other.empty() || other == id)
        return;
    if (show_message_box(lng_text(1, IDS_ANOTHER_ONLINE, 0), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    // The model may have changed while the question was open.
    auto* found = u_.find_network(id);
    if (!found || found->online)
        return;
    ui_ipc_send_network_op(u_, other, NETOP_offline, 0);
    ui_ipc_send_network_op(u_, id, NETOP_online, 0);
}
