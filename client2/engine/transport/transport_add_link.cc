// The add-link procedure: every maker of a link runs it once the link is
// in its tunnel's list, and the protocol fallback runs it again.

#include "client2/engine/transport/peer_transport.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/client_events.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/transport/peer_vpn_events.h"
#include "client2/shared/suite_v2.h"
#include "common/log.h"

namespace {

const char* type_name(uint8_t kind)
{
    return kind == LINK_T_direct ? "direct" : kind == LINK_T_relay ? "relayed" : kind == LINK_T_mobile ? "mobile" : "server";
}

} // namespace

void peer_transport::add_link(struct link* lp, const bytes* km, bool quiet)
{
    if (!ASSERT(lp && lp->t))
        return;
    struct link& l = *lp;
    tunnel& t = *l.t;
    peer& p = t.owner;
    if (km && km != &l.keymat)
        l.keymat = *km;
    if (l.kind == LINK_T_direct) {
        for (size_t i = t.links.size(); i-- > 0;)
            if (t.links[i].get() != lp && t.links[i]->kind == LINK_T_direct)
                delete_link(&t, i);
    }
    ref_ptr<struct link> hold(lp);
    l.sa_legacy.reset();
    l.sa_in.reset();
    l.sa_out.reset();
    l.remote_id = l.tid_o;

    if (km && (p.bits & PBIT_current)) {
        if (!t.sec_i.c) {
            size_t pos = 0;
            std::unique_ptr<tun_sa> a = tun_sa::make(l.keymat, pos, p.proto, 0, SA_level_link);
            std::unique_ptr<tun_sa> b = a ? tun_sa::make(l.keymat, pos, p.proto, 0, SA_level_link) : nullptr;
            if (a && b) {
                if (ctx_->cfg.username < p.id) {
                    l.sa_in = std::move(a);
                    l.sa_out = std::move(b);
                } else {
                    l.sa_out = std::move(a);
                    l.sa_in = std::move(b);
                }
                t.link_sa = 1;
            } else {
                log_printf("ses:   keymat is too short\n");
            }
        }
    } else if (km) {
        // The legacy pair is the process-wide dh_key_link, made on first use.
        std::unique_ptr<suite_v2_ctx> s = suite_v2_create();
        s->set_keys(l.keymat);
        s->rid = l.tid;
        s->sid = l.tid_o;
        s->fixed_header = !l.tcp;
        l.sa_legacy = std::move(s);
        t.level = SA_level_legacy;
        ctx_->peer_vpn.legacy_vpn_info(p);
    }

    link_map_[l.tid] = lp;
    log_printf("ses:   new link [%s %s %08x %08x]\n", type_name(l.kind), l.tcp ? "tcp" : "udp", l.tid_o, l.tid);
    if (l.tcp && l.kind == LINK_T_relay && !quiet && l.sk_tcp) {
        log_printf("ses: send %08x -> relay\n", l.tid_o);
        bytes m;
        msg_put_u32(m, l.tid_o);
        l.sk_tcp->write(m);
    }
    if (l.t == &t) {
        if (!t.need_ka)
            keepalive_.setup_link_timers(l);
        set_tunnel(&t);
    }
    ctx_->clients.ipc_set_peer(&p);
}

void peer_transport::format_changed(peer& p)
{
    tunnel& t = p.tun;
    // Without links (the usual order: the answer came first) nothing was
    // made for the other format.
    if (t.links.empty())
        return;
    log_printf("tun: [%s] speaks the %s tunnel format\n", p.id.c_str(),
               p.mobile() ? "mobile" : p.current_format() ? "current" : "legacy");
    // An exchange and its cached replies belong to the format they began in.
    exchange_end(t);
    if (p.current_format()) {
        // Links made for a legacy peer left the tunnel at the legacy level,
        // which nothing of the current format ever lowers; and the VPN
        // information guessed for a legacy peer would stand in for what the
        // peer itself sends once its tunnel is keyed.
        if (t.level == SA_level_legacy)
            t.level = t.sec_i.c ? t.sec_i.c->level : SA_level_none;
        if (p.rvpn_valid)
            ctx_->peer_vpn.forget_vpn_info(p);
    }
    // Quiet: a relay already knows the TCP links that it carries.
    std::vector<ref_ptr<struct link>> links = t.links;
    bool made_again = false;
    for (const ref_ptr<struct link>& x : links)
        if (x->t == &t && !x->keymat.empty()) {
            add_link(x.get(), &x->keymat, true);
            made_again = true;
        }
    // Links without key material (a mobile link) are not made again, but
    // what they count for follows what the peer is: a mobile client's own
    // link is no unsecured one.
    if (!made_again)
        service_.service_tunnel(&t);
}
