// Mobile clients: they have no tunnel protection of their own, so the
// servers carry their frames bare inside server messages (72) on a link of
// their own kind, which the servers announce (71); a mobile client on a
// gateway network asks for an address on the gateway's LAN (70), which the
// gateway domain's address pool hands out.

#include "client2/engine/transport/server_links.h"

#include "client2/engine/transport/peer_transport.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/transport/peer_directory.h"
#include "client2/engine/client_events.h"
#include "client2/engine/transport/peer_vpn_events.h"
#include "client2/engine/transport/peer_domain.h"
#include "client2/engine/transport/server_channel.h"
#include "client2/shared/server_msg_types.h"
#include "common/log.h"
#include "common/text_forms.h"

#include <algorithm>

namespace {

enum : uint8_t {
    mobile_set = 0x10,
    mobile_remove = 0x20,
};

} // namespace

void server_links::on_mobile_link_frame(parser& msg)
{
    uint32_t tid = msg_get_u32(msg);
    ref_ptr<struct link> l(tr_.find_link(tid));
    if (!l)
        return;
    // A bare frame is taken only where the peer has no protection of its
    // own: on any other link it would pass by the link's MAC.
    if (l->kind != LINK_T_mobile) {
        tr_.drops().log(drop_reason::mobile_pkt_link, loop().now_ms(),
                        "ses: msg_mobile_pkt for tid %08x, a link of type %d, dropped\n", tid, l->kind);
        return;
    }
    if (!l->t)
        return;
    tunnel& t = *l->t;
    vpn_peer* v = t.owner.vpn;
    if (!peer_domain(v))
        return;
    const size_t len = msg.remaining();
    const uint8_t* frame = msg.take(len);
    // As for a tunnel's VPN payloads: a blocked peer's frames go nowhere.
    if (t.owner.status_bits & PST_blocked)
        tr_.drops().log(drop_reason::mobile_blocked, loop().now_ms(),
                        "ses: msg_mobile_pkt from blocked peer [%s], dropped\n", t.owner.id.c_str());
    else
        domain_peer_bare_frame(v, frame, static_cast<uint32_t>(len));
    // Counted as any received packet is, whether the domain took it or not.
    if (l->t)
        tr_.count_traffic(*l, false, len, len);
}

void server_links::on_mobile_links(parser& msg)
{
    const uint8_t op = msg_get_u8(msg);
    const uint32_t number = msg_get_u32(msg);
    msg.expect_end();
    const std::string id = client_id_to_text(number);
    peer* p = ctx_->peers.find_peer(id);
    if (!p) {
        tr_.drops().log(drop_reason::unknown_peer, loop().now_ms(),
                        "ses: msg_mobile_links for unknown peer [%s], dropped\n", id.c_str());
        return;
    }
    log_printf("ses:   [%s], bits %08x\n", id.c_str(), p->bits);
    tunnel& t = p->tun;
    const size_t n = t.links.size();
    size_t i = 0;
    while (i < n && t.links[i]->kind != LINK_T_mobile)
        ++i;
    if (op == mobile_set) {
        const bool made = i == n;
        ref_ptr<struct link> l;
        if (made) {
            l = tr_.make_link(t);
            l->kind = LINK_T_mobile;
            l->tcp = true;
            t.links.push_back(l);
            ctx_->peers.mark_changed(*p);
        } else {
            l = t.links[i];
        }
        l->tid = number;
        l->tid_o = number;
        tr_.add_link(l.get(), nullptr, false);
        log_printf("ses:   %s link [mobile via_server %08x]\n", made ? "add" : "set", l->tid_o);
    } else if (op == mobile_remove) {
        if (i == n) {
            tr_.drops().log(drop_reason::conn_data_op, loop().now_ms(),
                            "ses: msg_mobile_links removes no mobile link of [%s], dropped\n", id.c_str());
            return;
        }
        tr_.delete_link(&t, i);
    } else {
        tr_.drops().log(drop_reason::conn_data_op, loop().now_ms(),
                        "ses: msg_mobile_links op %02x for [%s] unknown, dropped\n", op, id.c_str());
        return;
    }
    tr_.set_tunnel(&t);
    // A mobile client sends no keep-alives; nothing waits for their set-up.
    t.need_ka = 0;
    ctx_->clients.ipc_set_peer(p);
}

void server_links::on_mobile_vpn_ip_request(parser& msg)
{
    log_printf("ses: mobile vpn ip request\n");
    const uint32_t number = msg_get_u32(msg);
    msg.expect_end();
    const std::string id = client_id_to_text(number);
    peer* p = ctx_->peers.find_peer(id);
    if (!p || !peer_domain(p->vpn)) {
        tr_.drops().log(drop_reason::unknown_peer, loop().now_ms(),
                        "ses: msg_mobile_vpn_ip for [%s], no such peer in a domain, answered with none\n", id.c_str());
        const uint32_t none[6] = {number, 0, 0, 0, 0, 0};
        send_mobile_vpn_ip(none, std::string());
        return;
    }
    ctx_->peer_vpn.request_mobile_ip(p);
}

void server_links::send_mobile_vpn_ip(const uint32_t (&values)[6], const std::string& text)
{
    log_printf("ses: sending mobile vpn ip\n");
    bytes m;
    msg_put_u8(m, msg_mobile_vpn_ip);
    for (uint32_t v : values)
        msg_put_u32(m, v);
    msg_put_string(m, text);
    if (ctx_)
        ctx_->servers.send_server_msg(m, false);
}
