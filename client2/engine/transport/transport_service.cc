// A tunnel's servicing, which drives it towards a usable state (key
// exchange, authentication, option exchange), its key-exchange start
// timer, and the dispatch of received payloads by type and level.

#include "client2/engine/engine_ctx.h"
#include "client2/engine/exchange_observer.h"
#include "client2/engine/client_events.h"
#include "client2/engine/transport/peer_directory.h"
#include "client2/engine/store/peer_files.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/transport/test_packet.h"
#include "client2/engine/transport/tun_exchange_wire.h"
#include "client2/engine/transport/tun_payload.h"
#include "client2/engine/transport/server_channel.h"
#include "client2/engine/transport/peer_vpn_events.h"
#include "client2/engine/transport/peer_domain.h"
#include "client2/shared/server_msg_types.h"
#include "client2/shared/shared_peer_cfg.h"
#include "common/log.h"

#include <cstring>

namespace {

bool has_active_link(const tunnel& t)
{
    for (const ref_ptr<struct link>& l : t.links)
        if (l->active)
            return true;
    return false;
}

} // namespace

uint32_t peer_transport::ke_delay_ms()
{
    return 500 + rnd_() % 3000;
}

void peer_transport::service_tunnel(tunnel* t)
{
    if (!ASSERT(t))
        return;
    peer& p = t->owner;
    if (ctx_ && ctx_->watch)
        ctx_->watch->on_tunnel_serviced(p);
    log_printf("tun: servicing [%s] tunnel\n", p.id.c_str());
    shared_peer_cfg pc;
    if (ctx_)
        engine_load_peer_pc(ctx_->cfg, p.id, pc, true);
    update_block_state(p, pc.block_mask);

    if (!p.current_format()) {
        if (t->need_ka)
            setup_keepalives(*t);
        return;
    }
    if (!has_active_link(*t) || t->xhg.type())
        return;
    const tun_sa* sa = t->sec_i.c ? t->sec_i.c.get() : t->sec_i.n.get();

    // A changed key or settings ask for a fresh exchange on a keyed
    // tunnel: a new KE, then the AE, with what holds now. The KE runs
    // beside the present SAs, which it replaces when it completes.
    if ((p.kx_mark || p.tunnel_rebuild) && sa && !t->need_ke) {
        p.kx_mark = false;
        p.tunnel_rebuild = false;
        log_printf("tun: initiating KE\n");
        t->need_ae = 1;
        t->xhg.start(MSG_tun_ke);
        return;
    }

    if (t->need_ke) {
        if (sa) {
            ASSERT(!sa);
            return;
        }
        // Nothing to renew before the first exchange.
        p.kx_mark = false;
        p.tunnel_rebuild = false;
        if (!t->tm_ke.armed()) {
            t->tm_ke.interval = ke_delay_ms();
            loop().timer_set(t->tm_ke);
        }
        return;
    }
    if (!sa)
        return;
    if (t->need_ka)
        setup_keepalives(*t);
    if (t->need_ae) {
        log_printf("tun: initiating AE\n");
        t->need_ae = 0;
        t->xhg.start(MSG_tun_ae);
        return;
    }
    if (pc.sa_options != t->local_options) {
        log_printf("tun: initiating CE\n");
        t->xhg.start(MSG_tun_ce);
    }
    if (ctx_)
        vpn_setup(*t);
}

void peer_transport::rebuild_tunnel(peer& p)
{
    p.tunnel_rebuild = true;
    service_tunnel(&p.tun);
}

void peer_transport::restart_peer(peer& p)
{
    p.proto = 2;
    p.authenticated = 0;
}

void peer_transport::dhcp_answered(peer& p)
{
    if (p.tun.rddp)
        p.tun.dhcp_reply = p.tun.rddp->last_number();
}

// The last step: the peer learns this client's VPN addresses once the
// tunnel is authenticated; in a gateway network's domain a member asks the
// gateway for an address, and the gateway refreshes its LAN paths. A peer
// that no domain holds yet is treated as outside any gateway domain.
void peer_transport::vpn_setup(tunnel& t)
{
    peer& p = t.owner;
    vpn_domain* d = peer_domain(p.vpn);
    if (!d || !domain_roaming(*d)) {
        if (!p.rvpn_valid && t.level == SA_level_auth)
            ctx_->peer_vpn.send_vpn_info(&p);
        return;
    }
    if (t.xhg.type() || !t.need_dhcp)
        return;
    if (!domain_gateway(*d)) {
        t.need_dhcp = 0;
        ctx_->peer_vpn.send_rddp_dhcp_request(&p);
    } else {
        ctx_->peer_vpn.gw_update_lan_info(d);
    }
}

void peer_transport::on_tunnel_timer(tunnel& t)
{
    loop().timer_cancel(t.tm_ke);
    if (t.need_ke) {
        log_printf("tun: initiating KE\n");
        t.xhg.start(MSG_tun_ke);
    }
}

void peer_transport::setup_keepalives(tunnel& t)
{
    log_printf("tun: setting up keep-alives\n");
    t.need_ka = 0;
    for (const ref_ptr<struct link>& l : t.links)
        setup_link_timers(*l);
}

// Payload types by the least level that they need: the exchange's start,
// the keep-alives and the test versions pass unprotected; the rest needs at
// least a link SA or a legacy context, which every honest sender has.
static uint32_t least_level(uint8_t type)
{
    switch (type) {
    case MSG_tun_ke:
    case MSG_tun_nop:
    case MSG_tun_ka:
    case MSG_tun_tver_q:
    case MSG_tun_tver_r:
        return SA_level_none;
    default:
        return SA_level_link;
    }
}

void peer_transport::tunnel_dispatch(struct link& l, uint32_t level, uint8_t* payload, size_t len)
{
    tunnel* t = l.t;
    if (!t)
        return;
    peer& p = t->owner;
    if (l.state) {
        // Any payload shows the link alive again.
        l.state = 0;
        ctx_->peers.mark_changed(p);
        set_tunnel(t);
        if (ctx_)
            ctx_->clients.ipc_set_peer(&p);
        if (l.t != t)
            return;
    }
    if (!len)
        return;
    const uint8_t type = payload[0];
    if (level < least_level(type))
        return;
    switch (type) {
    case MSG_tun_ke:
    case MSG_tun_ae:
    case MSG_tun_ce:
        tun_exchange_dispatch(*t, level, payload, len);
        return;
    case MSG_tun_nop:
        return;
    case MSG_tun_ka:
        on_link_ka(l, payload, len);
        return;
    case MSG_tun_rddp:
        on_rddp_payload(*t, payload + 1, len - 1);
        return;
    case MSG_tun_tver_q:
    case MSG_tun_tver_r:
        on_test_versions(p, type == MSG_tun_tver_q, payload, len);
        return;
    case MSG_tun_test:
        on_remote_test(p, payload, len);
        return;
    case MSG_tun_test_data:
        on_remote_test_data(payload, len);
        return;
    default:
        break;
    }
    t->last_frame_time = loop().now_ms64();
    if (p.status_bits & PST_blocked)
        return;
    on_vpn_payload(p, payload, len);
}

void peer_transport::on_test_versions(peer& p, bool query, const uint8_t* payload, size_t len)
{
    if (len < 3)
        return;
    std::set<uint16_t> got;
    try {
        parser r(payload + 1, len - 1);
        msg_read_u16_set(r, got);
    } catch (const parser::err&) {
        return;
    }
    p.test_versions = std::move(got);
    if (!query)
        return;
    bytes answer;
    msg_put_u8(answer, MSG_tun_tver_r);
    msg_write_u16_set(answer, remote_test_versions_);
    tunnel_send(&p, answer);
}

void peer_transport::on_remote_test(peer& p, const uint8_t* payload, size_t len)
{
    uint16_t version = 0;
    std::string params;
    try {
        parser r(payload + 1, len - 1);
        version = msg_get_u16(r);
        params = msg_get_string(r);
    } catch (const parser::err&) {
        return;
    }
    if (version != 1 || !ctx_)
        return;
    // The test plays the asking peer towards this client; its report goes
    // back to that peer as 0xE4.
    bytes description;
    msg_put_string(description, p.id);
    msg_put_string(description, params);
    auto reply = ref_ptr<peer_test_reply>::adopt(new peer_test_reply(*this, p.id));
    if (remote_test_base* test = test_packet_create(reply.get(), description)) {
        remote_test_start(test);
        test->release();
    }
}

void peer_transport::on_remote_test_data(const uint8_t* payload, size_t len)
{
    std::string text;
    try {
        parser r(payload + 1, len - 1);
        text = msg_get_string(r);
    } catch (const parser::err&) {
        return;
    }
    if (ctx_)
        ctx_->clients.remote_test_result(text);
}

void peer_transport::on_rddp_payload(tunnel& t, const uint8_t* data, size_t len)
{
    if (ASSERT(t.rddp))
        t.rddp->on_recv(data, len);
}

void peer_transport::rddp_send(tunnel& t, const uint8_t* packet, size_t len)
{
    uint8_t* buf = rddp_buf_.get();
    if (len + 1 > max_payload)
        return;
    buf[0] = MSG_tun_rddp;
    std::memcpy(buf + 1, packet, len);
    tunnel_send(t, buf, len + 1, true);
}

void peer_transport::send_mobile_vpn_ip(const uint32_t (&values)[6], const std::string& text)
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
