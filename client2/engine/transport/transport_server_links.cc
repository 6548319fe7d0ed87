// Server messages about the tunnels that carry no connection data: the
// packets of links through the server, the link statistics the servers ask
// for, and a peer's VPN filter.

#include "client2/engine/transport/peer_transport.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/transport/peer_directory.h"
#include "client2/engine/client_events.h"
#include "client2/engine/session/server_session.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/store/engine_state.h"
#include "client2/shared/server_msg_types.h"
#include "common/log.h"
#include "common/text_forms.h"

#include <cstdio>

bool client_number(const std::string& id, uint32_t& number)
{
    unsigned a = 0, b = 0, c = 0;
    int used = -1;
    if (std::sscanf(id.c_str(), "%u-%u-%u%n", &a, &b, &c, &used) != 3 || used != static_cast<int>(id.size()))
        return false;
    number = a * 1000000u + b * 1000u + c;
    return true;
}

struct link* peer_transport::find_link(uint32_t tid) const
{
    auto it = link_map_.find(tid);
    return it == link_map_.end() ? nullptr : it->second.get();
}

void peer_transport::on_server_link_packet(parser& msg)
{
    uint32_t tid = msg_get_u32(msg);
    ref_ptr<struct link> l(find_link(tid));
    if (!l)
        return;
    // Another link's packets come by its own path; the servers carry only
    // the server links'.
    if (l->kind != LINK_T_server) {
        drops_.log(drop_reason::srv_pkt_link, loop().now_ms(),
                   "ses: msg_srv_pkt for tid %08x, a link of type %d, dropped\n", tid, l->kind);
        return;
    }
    // The receive path works in place; the packet is the rest of the frame,
    // which the session owns only for this call.
    size_t len = msg.remaining();
    uint8_t* pkt = const_cast<uint8_t*>(msg.take(len));
    on_link_packet(pkt, len, l.get());
}

void peer_transport::on_msg_t27_tun_stat(parser&)
{
    if (ctx_->st.state < STATE_online)
        return;
    log_printf("ses: << on_msg_t27_tun_stat\n");
    bytes m;
    msg_put_u8(m, msg_t27_tun_stat);
    ctx_->peers.for_each_peer([&](peer& p) {
        uint32_t number = 0;
        if (!client_number(p.id, number) || number == 0)
            return;
        for (const ref_ptr<struct link>& l : p.tun.links) {
            msg_put_u32(m, number);
            msg_put_u32(m, l->remote_ip4);
            msg_put_u16(m, l->remote_port);
            msg_put_u8(m, l->kind);
            msg_put_u8(m, l->tcp ? 1 : 0);
            msg_put_u8(m, l->active ? 1 : 0);
            msg_put_u8(m, l->state);
            msg_put_u8(m, p.tun.rebuild_requests);
        }
    });
    ctx_->ses.send_server_msg(m, true);
}

void peer_transport::set_relay_rates(uint32_t low, uint32_t high)
{
    ctx_->peers.for_each_peer([&](peer& p) {
        for (ref_ptr<struct link>& l : p.tun.links) {
            l->server_limiter = rate_limiter{low, 0, 0};
            l->mobile_limiter = rate_limiter{high, 0, 0};
        }
    });
}

void peer_transport::on_vpn_filter(parser& msg)
{
    uint32_t number = msg_get_u32(msg);
    uint8_t flag = msg_get_u8(msg);
    // Bytes after the flag are left for later forms of the message.
    std::string id = client_id_to_text(number);
    peer* p = ctx_->peers.find_peer(id);
    if (!p) {
        log_printf("ses: cannot set vpn_filter to peer [%s]\n", id.c_str());
        return;
    }
    p->vpn_filter = flag ? 1 : 0;
    ctx_->clients.ipc_set_peer(p);
}
