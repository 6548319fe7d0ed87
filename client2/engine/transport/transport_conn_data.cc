// The servers' connection data: the links that they tell the engine to make
// to a peer (a UDP path, direct or through a relay; a TCP path over a
// socket that they had the engine open; paths through the server itself),
// the answer to a tunnel-rebuild request and the order to drop a peer's
// direct paths.

#include "client2/engine/transport/server_links.h"

#include "client2/engine/transport/peer_transport.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/transport/peer_directory.h"
#include "client2/engine/transport/server_channel.h"
#include "client2/engine/client_events.h"
#include "client2/shared/server_msg_types.h"
#include "common/log.h"

#include <map>

namespace {

// The length handed to a relay link's SHA-256 MAC when the link is set up, shorter than the 32
// bytes that SHA-256 itself yields.
constexpr size_t relay_mac_len = 12;
// A delayed rebuild waits this long after the last refusal.
constexpr uint32_t rebuild_delay_ms = 600000;

// The first byte of msg_t13_tun. A value other than these two is logged and changes nothing.
enum : uint8_t {
    t13_rebuilt = 1,
    t13_delay = 253,
};

enum : uint8_t {
    t18_set = 0x10,
    t18_remove = 0x20,
};

// For the log only. The name comes from the high four bits, so 0x10 gives ADD, 0x20 gives DEL and
// 0x30 gives "?!", while on_msg_t18_peer compares the whole byte: 0x15 is logged as ADD and then
// dropped as unknown.
const char* t18_op_name(uint8_t op)
{
    if (op < 16)
        return "SET";
    switch (op >> 4) {
    case 1:
        return "ADD";
    case 2:
        return "DEL";
    default:
        return "?!";
    }
}

// A server-side retry that is due now, rather than a rebuild by the servers.
constexpr uint8_t rebuild_delayed = 2;

} // namespace

// Takes out the direct and relay links, over UDP or TCP, and leaves server and mobile links in
// place. It neither re-ranks the links nor tells the clients; a caller that adds no new link
// afterwards has to call set_tunnel and ipc_set_peer itself.
void server_links::drop_direct_links(tunnel& t)
{
    // Walks from the last link down, so that a deletion cannot shift a link not yet visited: with
    // direct, server, relay it deletes index 2, keeps 1 and deletes 0. The test comes before the
    // decrement, so an empty list ends at once and the unsigned index is not used after it wraps.
    for (size_t i = t.links.size(); i-- > 0;)
        if (t.links[i]->kind == LINK_T_direct || t.links[i]->kind == LINK_T_relay)
            tr_.delete_link(&t, i);
}

// The head that connection data of every kind starts with: the peer and the
// servers' result. A failed result marks the tunnel in error for the user
// interfaces; null when there is nothing to build.
peer* server_links::conn_data_peer(parser& msg, const char* name)
{
    std::string id = msg_get_string(msg);
    uint8_t rc = msg_get_u8(msg);
    log_printf("ses: >> %s, [%s], rc %d\n", name, id.c_str(), rc);
    peer* p = ctx_->peers.find_peer(id);
    if (!p) {
        tr_.drops().log(drop_reason::unknown_peer, loop().now_ms(), "ses: %s for unknown peer [%s], dropped\n", name,
                        id.c_str());
        return nullptr;
    }
    // 1 is the only success. On failure the callers return at once, so the fields after the head
    // stay unread and the tunnel keeps the links it has.
    if (rc != 1) {
        p->tun.error = 1;
        ctx_->peers.mark_changed(*p);
        ctx_->clients.ipc_set_peer(p);
        return nullptr;
    }
    p->tun.error = 0;
    return p;
}

void server_links::on_msg_t2_peer(parser& msg)
{
    peer* p = conn_data_peer(msg, "msg_t2_peer");
    if (!p)
        return;
    tunnel& t = p->tun;
    // Every field is read before the link is made, so that a malformed
    // message leaves no half-made link in the tunnel.
    uint32_t addr = msg_get_u32(msg);
    uint16_t port = msg_get_u16(msg);
    uint32_t tid = msg_get_u32(msg);
    uint32_t tid_o = msg_get_u32(msg);
    bytes keymat = msg_get_string(msg);
    bytes relay_key = msg_get_string(msg);
    uint32_t prio = msg_get_u32(msg);
    msg.expect_end();

    // Without PBIT_current the new link replaces the direct and relay ones; with it the new link
    // joins them. This runs after expect_end, so a malformed message costs the peer no working
    // link.
    if (!(p->bits & PBIT_current))
        drop_direct_links(t);
    ref_ptr<struct link> l = tr_.make_link(t);
    l->remote_ip4 = addr;
    l->remote_port = port;
    l->tid = tid;
    l->tid_o = tid_o;
    l->prio = prio;
    // The message has no field for the kind: a relay key that is present makes this a relay link,
    // which then also gets its MAC below.
    l->kind = relay_key.empty() ? LINK_T_direct : LINK_T_relay;
    l->tcp = false;
    l->sk_udp = ref_ptr<udp_sock>(tr_.current_udp_socket());
    if (!relay_key.empty()) {
        l->relay_mac = std::make_unique<tun_mac>();
        l->relay_mac->set(tun_mac::sha256, relay_key.data(), relay_key.size(), relay_mac_len);
    }
    t.links.push_back(l);
    tr_.add_link(l.get(), &keymat, false);
}

// Builds a link over a TCP socket that the session already holds. An unknown, carried or
// unconnected socket ends the call before the tunnel's links are touched.
void server_links::on_msg_t15_peer(parser& msg)
{
    peer* p = conn_data_peer(msg, "msg_t15_peer");
    if (!p)
        return;
    tunnel& t = p->tun;
    tcp_sock_id sid;
    sid.first = msg_get_u32(msg);
    sid.second = msg_get_u32(msg);
    tcp_sock* s = ctx_->servers.find_socket(sid);
    if (!s) {
        log_printf("ses:  unknown socket %u.%u\n", sid.first, sid.second);
        return;
    }
    if (s->carried) {
        log_printf("ses:  socket %u.%u is in use\n", sid.first, sid.second);
        return;
    }
    if (s->state != TCPS_connected) {
        log_printf("ses:  socket %u.%u is not ready\n", sid.first, sid.second);
        return;
    }
    uint32_t tid = msg_get_u32(msg);
    uint32_t tid_o = msg_get_u32(msg);
    bytes keymat = msg_get_string(msg);
    uint8_t relayed = msg_get_u8(msg);
    uint32_t prio = msg_get_u32(msg);
    // Parsing ends before the socket is taken, so a malformed message leaves it in the session's
    // map.
    msg.expect_end();

    if (!(p->bits & PBIT_current))
        drop_direct_links(t);
    ref_ptr<struct link> l = tr_.make_link(t);
    l->tid = tid;
    l->tid_o = tid_o;
    l->prio = prio;
    l->kind = relayed ? LINK_T_relay : LINK_T_direct;
    l->tcp = true;
    // The message carries no address for a TCP path; the connected socket supplies it.
    l->remote_ip4 = s->remote_ip4;
    l->remote_port = s->remote_port;
    // The session's reference passes to the link: the socket leaves the
    // session's map and from now on lives as long as the link holds it.
    l->sk_tcp = ctx_->servers.take_socket(sid);
    // The plain pointer s is still good here because the link now holds the reference. The mark
    // makes the in-use test above refuse the socket for a second link.
    s->carried = l.get();
    t.links.push_back(l);
    tr_.add_link(l.get(), &keymat, false);
}

// Sets or removes the server link of many peers in one message. The whole list is read first, so a
// malformed one changes no tunnel; after that each peer stands alone, and an unknown one is
// skipped without stopping the rest.
void server_links::on_msg_t18_peer(parser& msg)
{
    uint8_t op = msg_get_u8(msg);
    uint32_t n = get_len(msg);
    std::map<std::string, uint32_t> entries; // in ascending order of client id
    for (uint32_t i = 0; i < n; ++i) {
        std::string id = msg_get_string(msg);
        uint32_t link_id = msg_get_u32(msg);
        // An id given twice rejects the whole message, as it could name two link ids for one peer.
        if (!entries.emplace(id, link_id).second)
            throw parser::err();
    }
    msg.expect_end();
    log_printf("ses: >> msg_t18_peer, op %s, count %d\n", t18_op_name(op), static_cast<int>(n));
    static const bytes zero_keymat(256, '\0');
    for (const auto& [id, link_id] : entries) {
        ref_ptr<peer> p(ctx_->peers.find_peer(id));
        if (!p) {
            tr_.drops().log(drop_reason::unknown_peer, loop().now_ms(),
                            "ses: msg_t18_peer for unknown peer [%s], dropped\n", id.c_str());
            continue;
        }
        log_printf("ses:   [%s], bits %08x\n", id.c_str(), p->bits);
        if (!(p->bits & PBIT_current))
            continue;
        tunnel& t = p->tun;
        // Finds the peer's first server link; i equal to n means that it has none. With direct,
        // server the search stops at 1, with direct alone it ends at 1, which is n.
        const size_t n = t.links.size();
        size_t i = 0;
        while (i < n && t.links[i]->kind != LINK_T_server)
            ++i;
        if (op == t18_set) {
            bool made = i == n;
            ref_ptr<struct link> l;
            if (made) {
                l = tr_.make_link(t);
                l->kind = LINK_T_server;
                l->tcp = true;
                t.links.push_back(l);
                ctx_->peers.mark_changed(*p);
            } else {
                l = t.links[i];
            }
            // A server link has one id for both directions. An existing link takes the new id in
            // place, so repeating the order adds no second link.
            l->tid = link_id;
            l->tid_o = link_id;
            tr_.add_link(l.get(), &zero_keymat, false);
            log_printf("ses:   %s link [via_server %08x]\n", made ? "add" : "set", l->tid_o);
        } else if (op == t18_remove) {
            if (i == n) {
                tr_.drops().log(drop_reason::conn_data_op, loop().now_ms(),
                                "ses: msg_t18_peer removes no server link of [%s], dropped\n", id.c_str());
                continue;
            }
            tr_.delete_link(&t, i);
        } else {
            tr_.drops().log(drop_reason::conn_data_op, loop().now_ms(),
                            "ses: msg_t18_peer op %02x for [%s] unknown, dropped\n", op, id.c_str());
            continue;
        }
        // Reached only after a link was set or removed; the dropped cases above continue past it.
        tr_.set_tunnel(&t);
        ctx_->clients.ipc_set_peer(p.get());
    }
}

// The servers' answer to a rebuild request, sent by the zombie timer or by tunnel_rebuild_delayed.
void server_links::on_msg_t13_tun(parser& msg)
{
    uint8_t rc = msg_get_u8(msg);
    std::string id = msg_get_string(msg);
    msg.expect_end();
    log_printf("ses: >> msg_t13_tun, [%s], rc %d\n", id.c_str(), rc);
    if (rc == t13_rebuilt) {
        ref_ptr<peer> p(ctx_->peers.find_peer(id));
        if (!p)
            return;
        drop_direct_links(p->tun);
        tr_.set_tunnel(&p->tun);
        ctx_->clients.ipc_set_peer(p.get());
    } else if (rc == t13_delay) {
        log_printf("tun: (delaying rebuild of tunnel)\n");
        // The id is kept rather than a pointer, as the peer may be gone when the timer fires ten
        // minutes later.
        rebuild_list_.push_back(id);
        tun_rebuild_.interval = rebuild_delay_ms;
        loop().timer_set(tun_rebuild_);
    }
}

void server_links::on_msg_t24_drop_tun(parser& msg)
{
    std::string id = msg_get_string(msg);
    msg.expect_end();
    log_printf("ses: >> msg_t24_drop_tun, [%s]\n", id.c_str());
    ref_ptr<peer> p(ctx_->peers.find_peer(id));
    if (!p) {
        tr_.drops().log(drop_reason::unknown_peer, loop().now_ms(),
                        "ses: msg_t24_drop_tun for unknown peer [%s], dropped\n", id.c_str());
        return;
    }
    drop_direct_links(p->tun);
    tr_.set_tunnel(&p->tun);
    ctx_->clients.ipc_set_peer(p.get());
}

// One firing serves the whole list, which is then emptied and the timer stopped; a peer returns to
// it only through another t13_delay answer.
void server_links::on_timer(evl_timer& t)
{
    if (&t == &tun_rebuild_) {
        tunnel_rebuild_delayed();
        rebuild_list_.clear();
        loop().timer_cancel(t);
    } else {
        ASSERT(!"unknown transport timer");
    }
}

// Asks again only for peers that still need it: one that forbids rebuilds, or that has meanwhile
// gained a working link, is passed over.
void server_links::tunnel_rebuild_delayed()
{
    for (const std::string& id : rebuild_list_) {
        peer* p = ctx_->peers.find_peer(id);
        if (!p) {
            log_printf("tun: assert: peer not found at tunnel reset, [%s]\n", id.c_str());
            ASSERT(p);
            continue;
        }
        if (p->flags & PEER_no_rebuild)
            continue;
        bool usable = false;
        // State 0 means no missed keep-alive outstanding. A server link does not count, so a peer
        // reached only through the server still gets its request.
        for (const ref_ptr<struct link>& l : p->tun.links)
            if (l->state == 0 && l->kind != LINK_T_server)
                usable = true;
        if (usable)
            continue;
        bytes m;
        msg_put_u8(m, msg_t13_tun);
        msg_put_string(m, id);
        msg_put_u8(m, rebuild_delayed);
        log_printf("tun: (asking server to rebuild the tunnel /delayed/)\n");
        ctx_->servers.send_server_msg(m, false);
    }
}
