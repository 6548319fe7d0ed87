// A tunnel's servicing, which drives it towards a usable state (key
// exchange, authentication, option exchange, the VPN set-up), and its
// key-exchange start timer.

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

uint32_t tunnel_service::ke_delay_ms()
{
    return 500 + rnd_() % 3000;
}

void tunnel_service::service_tunnel(tunnel* t)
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
            tr_.keepalive().setup_keepalives(*t);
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
        tr_.keepalive().setup_keepalives(*t);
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

void tunnel_service::rebuild_tunnel(peer& p)
{
    p.tunnel_rebuild = true;
    service_tunnel(&p.tun);
}

void tunnel_service::restart_peer(peer& p)
{
    p.proto = 2;
    p.authenticated = 0;
}

void tunnel_service::dhcp_answered(peer& p)
{
    if (p.tun.rddp)
        p.tun.dhcp_reply = p.tun.rddp->last_number();
}

// The last step: the peer learns this client's VPN addresses once the
// tunnel is authenticated; in a gateway network's domain a member asks the
// gateway for an address, and the gateway refreshes its LAN paths. A peer
// that no domain holds yet is treated as outside any gateway domain.
void tunnel_service::vpn_setup(tunnel& t)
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

void tunnel_service::on_tunnel_timer(tunnel& t)
{
    loop().timer_cancel(t.tm_ke);
    if (t.need_ke) {
        log_printf("tun: initiating KE\n");
        t.xhg.start(MSG_tun_ke);
    }
}
