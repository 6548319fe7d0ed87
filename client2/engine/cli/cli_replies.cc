// What the command-line client prints for the engine's replies and events.

#include "client2/engine/cli/ipc_client.h"

#include "client2/engine/cli/cli_columns.h"
#include "client2/engine/cli/cli_console.h"
#include "client2/engine/cli/cli_format.h"
#include "client2/engine/cli/cli_texts.h"
#include "client2/shared/list_records.h"
#include "client2/shared/peer_info.h"
#include "common/log.h"
#include "common/text_forms.h"

namespace {

// The message must be exactly `size` bytes long, type byte included; tested
// before anything else is read.
void exactly(const parser& p, size_t size)
{
    if (p.size() != size)
        throw parser::err();
}

// The peer's status-word bits that the listing explains.
constexpr uint32_t peer_problem_bits = 0x03880000;
// The VPN error bits of the peer's status word.
constexpr uint32_t peer_vpn_error_bits = 0x0fff0000;
constexpr uint32_t peer_blocked = 0x4000;
// Protocol bits: the peer authenticates.
constexpr uint32_t peer_authenticates = 0x20000000;

constexpr uint32_t net_bits_mesh = 0x4;
constexpr uint32_t net_bits_locked = 0x10;
constexpr uint32_t net_bits_manual = 0x40;
constexpr uint32_t net_bits_gateway = 0x40000;
constexpr uint32_t net_perm_access = 0x10;

std::string ip4_or_empty(uint32_t a) { return a ? ip4_to_text(a) : ""; }

const char* link_state_text(uint8_t state)
{
    switch (state) {
    case 0: return "ok";
    case 1: return "stale";
    default: return "failing";
    }
}

const char* option_text(uint32_t v, uint32_t any, uint32_t on, uint32_t off)
{
    if (v == any)
        return "any";
    if (v == on)
        return "enabled";
    if (v == off)
        return "disabled";
    return "";
}

} // namespace

void ipc_client::on_ready_msg(uint8_t type, parser& p)
{
    switch (type) {
    case IPC_create_net:
    case IPC_network_op:
    case IPC_del_member:
    case IPC_cli_attach:
    case IPC_fn_modify:
        on_net_result(type, p);
        break;
    case IPC_join_net:
        on_join_result(p);
        break;
    case IPC_set_nickname:
        exactly(p, 2);
        done_with(msg_get_u8(p) == IPCR_ok, " ok\n", " failed\n");
        break;
    case IPC_mod_domain: {
        uint8_t result = msg_get_u8(p);
        msg_get_string(p); // the domain's name
        p.expect_end();
        done_with(result == IPCR_ok, " ok\n", " failed\n");
        break;
    }
    case IPC_set_config: {
        exactly(p, 2);
        uint8_t result = msg_get_u8(p);
        if (result == IPCR_ok && commands_.next_type() == IPC_login) {
            commands_.login_apply();
        } else if (result == IPCR_logged_in && commands_.next_type() == IPC_login) {
            commands_.login_not_used();
        } else if (result == IPCR_ok) {
            con_.printf(" ok\n");
            done();
        } else {
            con_.printf(" failed, %s\n", ipc_result_text(result).c_str());
            done_failed();
        }
        break;
    }
    case IPC_update_get_version:
        exactly(p, 2);
        // A started check reports its outcome through the state.
        if (msg_get_u8(p) != IPCR_ok) {
            con_.printf(" failed\n");
            done_failed();
        }
        break;
    case IPC_get_list:
        exactly(p, 1);
        if (pending_) {
            if (await_type_ == IPC_get_list && !network_seen_)
                con_.printf("You have no networks.\n");
            done();
        }
        break;
    case IPC_list_network:
        on_list_network(p);
        break;
    case IPC_list_peer:
        on_list_peer(p);
        break;
    case IPC_get_peer: {
        // The answer to get_peer is two bytes; set_vpn_alias's refusal adds
        // the peer's id.
        if (p.size() < 2)
            throw parser::err();
        uint8_t result = msg_get_u8(p);
        std::string id;
        if (!p.at_end()) {
            if (result == IPCR_ok)
                throw parser::err();
            id = msg_get_string(p);
            p.expect_end();
        }
        // An alias that the peer's file could not take (a full disk) is
        // refused as failed; an unknown peer with another code.
        if (result == IPCR_error && !id.empty()) {
            con_.printf("%s\n", cli_builtin_format("IDS_E_PEER_SETTINGS_UNSAVED", cli_printable(id)).c_str());
            done_failed();
        } else {
            done_with(result == IPCR_ok, "", "peer not found\n");
        }
        break;
    }
    case IPC_get_network: {
        exactly(p, 2);
        if (probing_) {
            on_rest_probe();
            break;
        }
        bool found = msg_get_u8(p) == IPCR_ok;
        if (!found)
            con_.printf("network not found\n");
        if (commands_.next_type() == IPC_mod_domain)
            commands_.gw_config_apply(dom_);
        else
            done_with(found, "", "");
        break;
    }
    case IPC_load_ipv6: {
        exactly(p, 2);
        uint8_t result = msg_get_u8(p);
        if (result == IPCR_ok) {
            commands_.ip_mode_apply();
        } else {
            con_.printf(" failed, %s\n", ipc_result_text(result).c_str());
            done_failed();
        }
        break;
    }
    case IPC_set_proxy_pass:
        exactly(p, 2);
        done_with(msg_get_u8(p) == IPCR_ok, " ok.\n", " failed.\n");
        break;
    case IPC_set_state:
        on_set_state(p);
        break;
    case IPC_set_network:
        on_set_network(p);
        break;
    case IPC_set_peer:
        on_set_peer(p);
        break;
    case IPC_ev_set_domain:
        on_set_domain(p);
        break;
    case IPC_ev_set_config:
        shared_config_read(p, config_);
        p.expect_end();
        break;
    case IPC_req_refused: {
        exactly(p, 2);
        uint8_t result = msg_get_u8(p);
        // The engine refuses every request but a few of a client that the
        // account's policy manages, the probe too; a login it refuses only
        // as busy, and the probe, which changes nothing, never so.
        if (probing_ && result != IPCR_busy) {
            on_rest_probe();
            break;
        }
        if (result == IPCR_busy && commands_.wait_out_busy(await_type_)) {
            // Until it goes again, what the engine sends is other clients'
            // doing; the next step looks at where the engine stands then.
            if (pending_)
                await_type_ = 0;
            break;
        }
        // The engine takes one change a second from command-line clients.
        con_.printf(" failed, %s%s\n", ipc_result_text(result).c_str(),
                    result == IPCR_busy ? ", try again in a second" : "");
        done_failed();
        break;
    }
    case IPC_ev_online_refused:
        exactly(p, 1);
        break;
    case IPC_batch:
    case IPC_del_network:
    case IPC_del_peer:
    case IPC_set_member:
    case IPC_ev_del_member:
    case IPC_ev_im_message:
    case IPC_ev_im_typing:
    case IPC_sm_message:
    case IPC_ev_peer_stats:
    case IPC_ev_set_peer_cfg:
    case IPC_ev_set_peer_key:
    case IPC_ev_del_peer_key:
    case IPC_ev_del_domain:
        break;
    default:
        log_printf("ipc: unknown message type %d\n", type);
        close();
        break;
    }
}

void ipc_client::on_net_result(uint8_t type, parser& p)
{
    exactly(p, 6);
    uint8_t result = msg_get_u8(p);
    if (await_type_ != type)
        return;
    if (result == IPCR_ok) {
        con_.printf(" ok\n");
        done();
    } else {
        con_.printf(" failed, %s\n", net_result_text(result).c_str());
        done_failed();
    }
}

void ipc_client::on_join_result(parser& p)
{
    exactly(p, 6);
    uint8_t result = msg_get_u8(p);
    if (await_type_ != IPC_join_net)
        return;
    if (result == IPCR_ok) {
        con_.printf(" ok\n");
        done();
    } else if (result == 231 && commands_.do_join()) {
        con_.printf(" ok, request sent, waiting for approval\n");
        done();
    } else {
        con_.printf(" failed, %s\n", net_result_text(result).c_str());
        done_failed();
    }
}

void ipc_client::on_set_state(parser& p)
{
    const shared_state prev = state_;
    shared_state_read(p, state_);
    p.expect_end();
    const uint32_t status = state_.state;

    if (await_type_ == IPC_update_get_version && prev.update_state == 2 && state_.update_state == 1
        && state_.update_requester == conn_id_) {
        on_update_state();
        return;
    }
    if (status == 1 && await_type_ == IPC_login) {
        con_.printf(" failed\n");
        if (state_.reconnect) {
            con_.printf("retrying   ..");
            progress_++;
        } else if (commands_.joined() && login_password_refused()) {
            // The refused password was the other login's: its refusal is
            // not told as this user's, who types one now.
            await_type_ = 0;
            commands_.other_login_refused();
        } else {
            // Why, and what to do, in the main window's words for the
            // same record.
            con_.reason(cli_failure_words(state_, config_.login_pass));
            done_failed();
        }
        return;
    }
    if (status == cli_state_resolving)
        login_progress_ = true;
    if (await_type_ == IPC_login && login_progress_ && status > prev.state) {
        con_.printf(".");
        progress_++;
    }
    if (await_type_ == IPC_disconnect && status == 2 && state_.step_done) {
        con_.printf(" ok\n");
        done();
        return;
    }
    if (await_type_ == IPC_login && status == 17 && state_.step_done) {
        login_done();
        return;
    }
    if (await_type_ == IPC_login && status == 2 && state_.step_done) {
        probe_rest();
        return;
    }
    if (status == 2 && state_.step_done
        && (await_type_ == IPC_create_net || await_type_ == IPC_join_net || await_type_ == IPC_network_op || await_type_ == IPC_cli_attach || await_type_ == IPC_fn_modify)) {
        con_.printf(" failed (offline)\n");
        done_failed();
        return;
    }
    if (await_type_ == t2_info_account && !((state_.bits2 & 0x80) && state_.account_flag && status == 17)) {
        print_account();
        con_.printf("\n");
        done();
    }
}

void ipc_client::login_done()
{
    // Logged in, but the answer says what a stop would lose.
    const std::string unsaved = cli_unsaved_words(state_, cli_printable(config_.username));
    if (unsaved.empty())
        con_.printf(" ok\n");
    else
        con_.printf(" ok -- %s\n", unsaved.c_str());
    done();
}

// A login that the user stops (a logout from another client, the window's
// power button) leaves the engine offline with its step done. So does every
// step of a login on its way: the session goes offline before it connects
// anew, after its connection manager's go-ahead and before each try again,
// and sends the next step's state in the same turn. The records alone do
// not tell the two apart, but the engine reads a request only between
// turns: a request sent now is answered after that next state, or, where
// there is none, while the engine still rests offline. Any request will do
// that changes nothing and is never refused as busy; get_network of no
// network is answered "not found" and with nothing else.
void ipc_client::probe_rest()
{
    if (probing_)
        return;
    probing_ = true;
    bytes m;
    msg_put_u8(m, IPC_get_network);
    msg_put_string(m, "");
    send(m);
}

void ipc_client::on_rest_probe()
{
    probing_ = false;
    // A busy refusal of the join came first when it was refused: the join
    // then awaits nothing until it goes again.
    if (await_type_ == IPC_join_net) {
        commands_.join_taken();
        return;
    }
    if (await_type_ != IPC_login || state_.state != 2 || !state_.step_done)
        return;
    con_.printf(" failed\n");
    con_.reason(cli_builtin_text("IDS_CLI_LOGIN_STOPPED"));
    done_failed();
}

void ipc_client::on_update_state()
{
    if (state_.update_result != 1) {
        con_.printf(" failed, %s\n", update_result_text(state_.update_result).c_str());
        done_failed();
        return;
    }
    uint32_t offered[4];
    if (!version4_parse(state_.update_version, offered)) {
        con_.printf(" failed, invalid version string\n");
        done_failed();
        return;
    }
    int cmp = 0;
    for (int i = 0; i < 4 && !cmp; i++)
        if (offered[i] != engine_version_[i])
            cmp = offered[i] > engine_version_[i] ? 1 : -1;
    con_.printf(" ok\n");
    if (cmp > 0) {
        con_.printf("  A new version of Tarnell is available\n");
        con_.printf("    New version  : %u.%u.%u.%u\n", offered[0], offered[1], offered[2], offered[3]);
        con_.printf("    Your version : %u.%u.%u.%u\n", engine_version_[0], engine_version_[1], engine_version_[2],
                    engine_version_[3]);
        if (!state_.update_changes.empty())
            con_.printf("    Changes      : %s\n", cli_printable(state_.update_changes).c_str());
        con_.printf("    Download     : %s\n", cli_printable(state_.update_package).c_str());
    } else {
        con_.printf("  You are already running the latest version of Tarnell\n");
    }
    done();
}

void ipc_client::on_list_network(parser& p)
{
    if (!pending_)
        return;
    list_network_line n;
    list_network_line_read(p, n);
    p.expect_end();
    std::string label = "[" + cli_printable(n.id) + "]";
    if (n.name != n.id)
        label += cli_printable(n.name);
    con_.printf(" %c %s", n.online ? '*' : ' ', label.c_str());
    con_.printf("  capacity: %d/%d", static_cast<int>(n.members), static_cast<int>(n.capacity));
    // The network's own address range, where it has one.
    if (n.online && (n.flags & net_bits_gateway))
        con_.printf(", [%s]", ipc_client_format_cidr(n.addr, n.mask).c_str());
    con_.printf(", owner: %s", cli_printable(n.owner).c_str());
    con_.printf("\n");
    for (const std::string& r : n.join_requests)
        con_.printf("     ? %s\n", cli_pad_columns(cli_printable(r), 12).c_str());
    network_seen_ = true;
}

void ipc_client::on_list_peer(parser& p)
{
    if (!pending_)
        return;
    list_peer_line r;
    list_peer_line_read(p, r);
    p.expect_end();
    char marker = (r.flags & peer_problem_bits) ? '!' : !r.online ? ' ' : r.kind ? '*' : 'x';
    // Padded by the columns the terminal shows, not by bytes: a nickname in
    // another script keeps the row's later columns in line.
    con_.printf("     %c %s", marker, cli_pad_columns(cli_printable(r.id), 12).c_str());
    con_.printf("  %s", cli_pad_columns(cli_printable(r.nickname), 25).c_str());
    con_.printf("  %-16.16s", ip4_or_empty(r.ip4).c_str());
    con_.printf("  alias: %-16.16s", r.alias ? ip4_to_text(r.alias).c_str() : "not set");
    con_.printf("  %-40.40s  ", ip6_is_zero(r.ip6) ? "" : ip6_text(r.ip6).c_str());
    if (r.kind) {
        con_.printf("  %-10.10s  %s", link_kind_text(r.kind), r.tcp ? "TCP" : "UDP");
        if (r.endpoint)
            con_.printf("  %s:%u", ip4_to_text(r.endpoint).c_str(), r.port);
    }
    if (r.flags & peer_problem_bits) {
        if (r.flags & 0x00100000)
            con_.printf("  Peer's effective IP address is unusable");
        else if (r.flags & 0x00080000)
            con_.printf("  This address is also used by another peer");
        else if (r.flags & 0x00800000)
            con_.printf("  Peer is using %s", ip4_to_text(r.ip4).c_str());
        else if (r.flags & 0x01000000)
            con_.printf("  Peer is using IP from a different subnet");
        else if (r.flags & 0x02000000)
            con_.printf("  IP protocol mismatch between you and peer");
    }
    con_.printf("\n");
}

void ipc_client::on_set_peer(parser& p)
{
    if (!pending_ || (await_type_ != IPC_get_peer && await_type_ != IPC_set_vpn_alias))
        return;
    peer_info r;
    peer_info_read(p, r);
    p.expect_end();
    const shared_peer& peer = r.peer;
    const uint32_t status = peer.status_bits;
    const shared_link* active = nullptr;
    for (const shared_link& l : r.links)
        if (l.active) {
            active = &l;
            break;
        }

    con_.printf("    client id       : %s\n", cli_printable(peer.id).c_str());
    con_.printf("    nickname        : %s\n", cli_printable(peer.nickname).c_str());
    con_.printf("    VPN alias       : %s\n", r.alias ? ip4_to_text(r.alias).c_str() : "not set");
    if (status & peer_blocked)
        con_.printf("    connection      : %s\n", "blocked");
    else if (active)
        con_.printf("    connection      : %s\n", link_kind_text(active->kind));
    else
        con_.printf("    connection      : %s\n", "none");
    if (!active)
        return;

    const char* auth;
    if (!(peer.bits & peer_authenticates))
        auth = "legacy";
    else if (status & 0xff)
        auth = "error";
    else if (r.auth_state >= 1 && r.auth_state <= 3)
        auth = "in progress";
    else if (r.auth_state == 4)
        auth = "completed";
    else
        auth = "-";
    con_.printf("\n    authentication : %s\n", auth);
    con_.printf("    encryption     : %s\n", r.crypto ? option_text(r.crypto & 3, 3, 1, 2) : "(negotiating)");
    con_.printf("    compression    : %s\n", r.crypto ? option_text(r.crypto & 12, 12, 4, 8) : "(negotiating)");
    if (!(status & peer_vpn_error_bits)) {
        con_.printf("    VPN status     : ok\n");
        con_.printf("    VIP address    : ");
        if (peer.vip4_addr)
            con_.printf("%s    ", ip4_to_text(peer.vip4_addr).c_str());
        if (!ip6_is_zero(peer.vip6_addr))
            con_.printf("%s", ip6_text(peer.vip6_addr).c_str());
        con_.printf("\n");
    } else {
        const char* why = (status & 0x20000) ? "device is down"
                          : (status & 0x40000) ? "failed to configure device"
                                               : "device error";
        con_.printf("    VPN status     : error, %s\n", why);
    }
    con_.printf("\n");
    for (const shared_link& l : r.links) {
        con_.printf("  %c %-10.10s  %-7.7s  %-3.3s  ", l.active ? '*' : ' ', link_kind_text(l.kind),
                    link_state_text(l.state), l.tcp ? "TCP" : "UDP");
        if (!l.remote_ip4)
            con_.printf("n/a\n");
        else
            con_.printf("%s:%u\n", ip4_to_text(l.remote_ip4).c_str(), l.remote_port);
    }
}

void ipc_client::on_set_network(parser& p)
{
    if (!pending_ || await_type_ != IPC_get_network)
        return;
    shared_network_read(p, net_);
    p.expect_end();
    if (commands_.next_type())
        return;
    con_.printf("    id       : %s\n", cli_printable(net_.id).c_str());
    con_.printf("    name     : %s\n", cli_printable(net_.name).c_str());
    const char* type = (net_.bits & net_bits_gateway) ? "Gateway" : (net_.bits & net_bits_mesh) ? "Mesh" : "Hub-and-spoke";
    con_.printf("    type     : %s\n", type);
    if (net_.owner != "000-000-000")
        con_.printf("    owner    : %s\n", net_.owner == config_.username ? "This computer" : cli_printable(net_.owner).c_str());
    if (net_.perm & net_perm_access) {
        con_.printf("    status   : %s\n", (net_.bits & net_bits_locked) ? "locked" : "unlocked");
        con_.printf("    approve  : %s\n", (net_.bits & net_bits_manual) ? "manual" : "auto");
    }
}

void ipc_client::on_set_domain(parser& p)
{
    // The network record names its VPN domain; only that domain's event is
    // part of the answer.
    if (!pending_ || await_type_ != IPC_get_network || net_.vpn_domain.empty())
        return;
    domain_info_read(p, dom_);
    p.expect_end();
    if (!ASSERT(dom_.roaming && dom_.network == net_.id))
        return;
    if (commands_.next_type())
        return;
    con_.printf("\n");
    if (dom_.status == 0) {
        con_.printf("    VPN status  : ok\n");
    } else {
        const char* why = (dom_.status & 0x1)   ? "device is down"
                          : (dom_.status & 0x2) ? "failed to configure device"
                          : (dom_.status & 0x4) ? "ip is unusable"
                          : (dom_.status & 0x8) ? "ip conflict"
                                                : "device error";
        con_.printf("    VPN status  : error, %s\n", why);
    }
    con_.printf("    IP address  : %s\n", ipc_client_format_cidr(dom_.addr, dom_.mask).c_str());
    const vpn_domain_cfg& cfg = dom_.cfg;
    if (!dom_.gateway) {
        if (dom_.status == 0) {
            bool nat = dom_.addr && dom_.addr != cfg.ip4;
            con_.printf("    Auto NAT    : %s\n", nat ? "on" : "off");
            if (nat)
                con_.printf("    Remote IP   : %s\n", ipc_client_format_cidr(cfg.ip4, cfg.mask).c_str());
        }
        return;
    }
    con_.printf("\n");
    con_.printf("    config      : %s\n", cfg.lan_dhcp ? "dhcp" : "static");
    if (!cfg.lan_dhcp) {
        con_.printf("    start ip    : %s\n", ip4_to_text(cfg.start_ip).c_str());
        con_.printf("    end ip      : %s\n", ip4_to_text(cfg.end_ip).c_str());
        con_.printf("    netmask     : %s\n", ip4_to_text(cfg.netmask).c_str());
        con_.printf("    def gateway : %s\n", ip4_to_text(cfg.def_gateway).c_str());
        con_.printf("    domain      : %s\n", cfg.dns_suffix.c_str());
        con_.printf("    dns server  : %s\n", cfg.dns_servers.empty() ? "" : ip4_to_text(cfg.dns_servers[0]).c_str());
        for (size_t i = 1; i < cfg.dns_servers.size(); i++)
            con_.printf("                : %s\n", ip4_to_text(cfg.dns_servers[i]).c_str());
    }
    for (size_t i = 0; i < cfg.subnets.size(); i++)
        con_.printf(i ? "                : %s\n" : "    remote net  : %s\n",
                    ipc_client_format_cidr(cfg.subnets[i].first, cfg.subnets[i].second).c_str());
}
