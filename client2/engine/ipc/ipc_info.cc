// Requests that ask for information or start a longer job: the update check
// and the package download, information requests to the servers, statistics
// subscriptions, the command-line client's listing and single records, the
// installation of the system's IPv6 stack and the remote connection test.
// Each handler reads its whole request before it acts, so a malformed one is
// dropped by the dispatcher with nothing done.

#include "client2/engine/engine_core.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/roster/roster.h"

#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/ipc/ipc_handlers.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/store/peer_files.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/adapter/adapter_layer.h"
#include "client2/engine/ipc/ipc_hub.h"
#include "client2/engine/session/server_session.h"
#include "client2/engine/vlan/vlan.h"
#include "common/log.h"
#include "platform/ipv6_state.h"
#include "client2/shared/list_records.h"
#include "client2/shared/server_msg_types.h"

#include <string>

namespace {

// Owner id of a network that nobody owns.
constexpr const char* no_owner = "000-000-000";

// The short reply of these handlers: two bytes, the request's own type and a result code.
// on_load_ipv6_stack uses it too, for an answer that comes long after its request.
void answer(ipc_peer* client, uint8_t type, uint8_t result)
{
    bytes m;
    msg_put_u8(m, type);
    msg_put_u8(m, result);
    client->send(m);
}

peer* find_peer(engine_ctx& ctx, const std::string& id)
{
    return ctx.ros.find_peer(id);
}

// The domain of a gateway network, when the engine has it.
vpn_domain* roaming_domain(engine_ctx& ctx, const network& net)
{
    // Null stands for two cases, a network without the roaming bit and a domain the engine does
    // not have; callers treat both alike.
    if (!(net.rec.bits & NBIT_roaming))
        return nullptr;
    return ctx.vpn.find(net.rec.vpn_domain);
}

void on_update_get_version(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    p.expect_end();
    if (ctx.core.check_update(false, false)) {
        // The requester is kept by number, not by pointer, so nothing dangles if it disconnects
        // before the check ends: find_client then gives null. A check that did not start leaves
        // the earlier requester in place.
        ctx.st.update_requester = client->id;
        answer(client, IPC_update_get_version, IPCR_ok);
    } else {
        answer(client, IPC_update_get_version, IPCR_error);
    }
}

void on_update_get_package(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    p.expect_end();
    bool started = ctx.core.fetch_update_package();
    answer(client, IPC_update_get_package, started ? IPCR_ok : IPCR_error);
}

void on_get_t2_info(engine_ctx& ctx, ipc_peer*, parser& p)
{
    uint8_t code = msg_get_u8(p);
    p.expect_end();
    // The test relies on the order of the state values. Below online the request ends here without
    // a word to the client.
    if (ctx.st.state < STATE_online)
        return;
    bytes m;
    msg_put_u8(m, msg_t2_info);
    msg_put_string(m, ctx.cfg.username);
    msg_put_u8(m, code);
    log_printf("ses: << msg_t2_info(%d)\n", code);
    ctx.ses.send_server_msg(m, true);
}

void on_get_t2_netw(engine_ctx& ctx, ipc_peer*, parser& p)
{
    std::string net_id = msg_get_string(p);
    uint8_t code = msg_get_u8(p);
    p.expect_end();
    ctx.ses.networks().send_msg_t2_netw(net_id, code);
}

void on_req_stats(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string peer_id = msg_get_string(p);
    bool on = msg_get_u8(p) != 0;
    p.expect_end();
    // An empty id means every peer. This only changes the subscription; unlike the single-peer
    // case below, it sends no statistics at once.
    if (peer_id.empty()) {
        ctx.ipc.set_all_stats(client, on);
        return;
    }
    peer* pr = find_peer(ctx, peer_id);
    if (!pr)
        return;
    if (!on) {
        pr->stats_clients.erase(client);
        return;
    }
    // insert().second is true only for a new subscription, so the first request brings the peer's
    // statistics right away and a repeated one sends nothing extra.
    if (pr->stats_clients.insert(client).second)
        ctx.ipc.ipc_peer_stats(pr, client);
}

// Picks the first text that applies: the owner's e-mail, "None" for no owner, "This computer",
// then a known peer as nickname and id. An owner the roster does not know also reads "None".
std::string owner_text(engine_ctx& ctx, const network& net)
{
    // The e-mail is cut at its first zero byte: "ann", a zero and "x" give "ann". Without a zero
    // byte find() returns npos and substr() takes the whole text.
    std::string text = net.rec.owner_email.substr(0, net.rec.owner_email.find('\0'));
    if (!text.empty())
        return text;
    const std::string& owner = net.rec.owner;
    if (owner == no_owner)
        return "None";
    if (owner == ctx.cfg.username)
        return "This computer";
    if (peer* pr = find_peer(ctx, owner))
        return pr->nickname + " (" + owner + ")";
    return "None";
}

void send_list_network(engine_ctx& ctx, ipc_peer* client, const network& net, bool owned)
{
    // Address and mask stay 0 in the line when the network has no domain to show.
    uint32_t addr = 0, mask = 0;
    if (vpn_domain* d = roaming_domain(ctx, net)) {
        addr = d->addr;
        mask = d->mask;
    }
    bytes m;
    msg_put_u8(m, IPC_list_network);
    // The member count sent is one more than the roster's, so a network with no member records is
    // listed with 1 and one with four is listed with 5.
    list_network_line_write(m, {net.rec.id, net.rec.name, net.rec.online, net.rec.bits, net.rec.join_requests, addr,
                                mask, net.rec.capacity, static_cast<uint32_t>(ctx.ros.member_count(net) + 1),
                                uint16_t(owned ? 1 : 0), owner_text(ctx, net)});
    client->send(m);
}

// The VPN alias that the peer's own settings file holds, read as stored
// (a peer without a file has the defaults' alias).
uint32_t stored_alias(engine_ctx& ctx, const std::string& id)
{
    // alias_addr counts only when the mask has PCM_alias; otherwise the result is 0. The settings
    // are loaded on each call, so a peer that is a member of three networks is loaded three times
    // in one listing.
    shared_peer_cfg pc;
    engine_load_peer_pc(ctx.cfg, id, pc, false);
    return (pc.mask & PCM_alias) ? pc.alias_addr : 0;
}

void send_list_peer(engine_ctx& ctx, ipc_peer* client, const member& mb, bool owned)
{
    const peer& pr = *mb.p;
    // The first active link describes the connection. With none, the link's kind, TCP flag, remote
    // address and port all go out as 0.
    const struct link* active = nullptr;
    for (const ref_ptr<struct link>& l : pr.tun.links)
        if (l->active) {
            active = l.get();
            break;
        }
    bytes m;
    msg_put_u8(m, IPC_list_peer);
    // The suspended flag is set only in networks this computer owns; elsewhere a suspended member
    // is listed with 0. Online and suspended come from the membership, so the same peer can differ
    // from one network to the next.
    list_peer_line_write(m, {pr.id, pr.nickname, pr.vip4_addr, pr.vip6_addr, mb.rec.online,
                             uint8_t(active ? active->kind : 0), uint8_t(active && active->tcp ? 1 : 0),
                             active ? active->remote_ip4 : 0, uint16_t(active ? active->remote_port : 0),
                             uint16_t(mb.rec.suspended && owned ? 1 : 0), stored_alias(ctx, pr.id),
                             pr.status_bits});
    client->send(m);
}

void on_get_list(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    p.expect_end();
    // A peer line carries no network id. It belongs to the network line before it, so each network
    // must be followed by its own members before the next one starts.
    ctx.ros.for_each_network([&](network& net) {
        bool owned = net.rec.owner == ctx.cfg.username;
        send_list_network(ctx, client, net, owned);
        ctx.ros.for_each_member(net, [&](const member& mb) { send_list_peer(ctx, client, mb, owned); });
    });
    // The bare type byte closes the listing. It is sent even when there are no networks, so the
    // client can tell an empty list from an unfinished one.
    bytes end;
    msg_put_u8(end, IPC_get_list);
    client->send(end);
}

void on_get_peer(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string id = msg_get_string(p);
    p.expect_end();
    peer* pr = find_peer(ctx, id);
    if (!pr) {
        answer(client, IPC_get_peer, IPCR_not_found);
        return;
    }
    ctx.ros.mark_changed(*pr);
    // The record is issued ahead of the result; an unknown id gets the not-found answer alone.
    ctx.ipc.ipc_set_peer(pr, client);
    answer(client, IPC_get_peer, IPCR_ok);
}

void on_get_network(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string id = msg_get_string(p);
    p.expect_end();
    network* net = ctx.ros.find_network(id);
    if (!net) {
        answer(client, IPC_get_network, IPCR_not_found);
        return;
    }
    ctx.ros.mark_changed(*net);
    ctx.ipc.ipc_set_network(net, client);
    // A gateway network's domain follows its record, still ahead of the closing result.
    if (vpn_domain* d = roaming_domain(ctx, *net))
        ctx.ipc.ipc_set_domain(d, client);
    answer(client, IPC_get_network, IPCR_ok);
}

void on_load_ipv6(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    p.expect_end();
    // The waiter field doubles as the busy mark, so a second request, even from the same client,
    // is refused while one waits.
    if (ctx.ipc.ipv6_waiter) {
        answer(client, IPC_load_ipv6, IPCR_busy);
        return;
    }
    // Set before the job starts, because on_load_ipv6_stack answers whichever client it finds
    // here. This path sends no answer of its own.
    ctx.ipc.ipv6_waiter = client;
    ctx.adp.load_ipv6_stack(ctx.loop, &ctx.ipc);
}

void on_remote_test_start(engine_ctx&, ipc_peer* client, parser& p)
{
    uint16_t version = msg_get_u16(p);
    std::string peer_id = msg_get_string(p);
    std::string params = msg_get_string(p);
    p.expect_end();
    client->start_remote_test(version, peer_id, params);
}

} // namespace

void ipc_register_info(ipc_table& t)
{
    // The request's type byte is the index. Two handlers registered under one type would not be
    // noticed: the later assignment replaces the earlier.
    t.by_type[IPC_update_get_version] = on_update_get_version;
    t.by_type[IPC_update_get_package] = on_update_get_package;
    t.by_type[IPC_get_t2_info] = on_get_t2_info;
    t.by_type[IPC_get_t2_netw] = on_get_t2_netw;
    t.by_type[IPC_req_stats] = on_req_stats;
    t.by_type[IPC_get_list] = on_get_list;
    t.by_type[IPC_get_peer] = on_get_peer;
    t.by_type[IPC_get_network] = on_get_network;
    t.by_type[IPC_load_ipv6] = on_load_ipv6;
    t.by_type[IPC_remote_test_start] = on_remote_test_start;
}

void ipc_hub::on_load_ipv6_stack(bool ok)
{
    uint8_t supported = 0, installed = 0;
    // The support level is probed and published whether or not the job succeeded; `ok` decides
    // only the waiter's answer.
    bool probe_ok = get_ipv6_stack_state(supported, installed);
    uint8_t level = ipv6_support_level(probe_ok, supported, installed);
    log_printf("vpn: IPv6 support is: %d\n", level);
    st.ipv6_level = level;
    ipc_set_state();
    // Read after ipc_set_state, not before: a client that leaves during that send is cleared from
    // the field by ipc_del_client, and an earlier copy would be stale. The field is emptied before
    // the answer goes out, and null means that the waiter has gone.
    ipc_peer* waiter = ipv6_waiter;
    ipv6_waiter = nullptr;
    if (waiter)
        answer(waiter, IPC_load_ipv6, ok ? IPCR_ok : IPCR_error);
}
