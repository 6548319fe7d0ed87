// Peers, tunnels and links: making them, removing links, and re-evaluating
// a tunnel whenever its set of links changed.

#include "client2/engine/transport/peer_transport.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/transport/peer_directory.h"
#include "client2/engine/client_events.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/store/peer_files.h"
#include "client2/engine/transport/peer_vpn_events.h"
#include "client2/engine/transport/server_channel.h"
#include "common/log.h"

#include <algorithm>
#include <utility>

namespace {

// Ordering A (with the zombie count) and B (without): fewer missed
// keep-alives, then the smaller type, then prio 0 before any other and a
// larger prio before a smaller, then UDP before TCP.
bool link_before(const struct link* x, const struct link* y, bool by_zombi)
{
    // Equal missed counts fall through to the later criteria, and two links alike in all of them
    // come out false both ways, so a scan using this test keeps the link it already holds.
    if (by_zombi && x->state != y->state)
        return x->state < y->state;
    if (x->kind != y->kind)
        return x->kind < y->kind;
    // Priorities 0, 5 and 3 rank in just that order: 0 wins outright, then 5 beats 3.
    if (x->prio != y->prio) {
        if (x->prio == 0 || y->prio == 0)
            return x->prio == 0;
        return x->prio > y->prio;
    }
    return !x->tcp && y->tcp;
}

} // namespace

tunnel_setup peer_transport::tunnel_params() const
{
    // The method is const but the tunnel needs mutable access to its timer and transport handlers,
    // hence the casts. Without ctx_ the statistics and rate fields keep the defaults of
    // tunnel_setup.
    tunnel_setup s;
    s.loop = &loop();
    s.timers = const_cast<peer_transport*>(this);
    s.transport = const_cast<peer_transport*>(this);
    s.ctx = ctx_;
    if (ctx_) {
        // A configured 0 becomes 1, so neither the statistics width nor the count reaches a tunnel
        // as zero.
        s.stats_width = ctx_->cfg.stats_intvl ? ctx_->cfg.stats_intvl : 1;
        s.stats_count = ctx_->cfg.stats_count ? ctx_->cfg.stats_count : 1;
        s.rx_rate = ctx_->st.tuning[1];
    }
    return s;
}

ref_ptr<peer> peer_transport::make_peer(const std::string& id) const
{
    auto p = ref_ptr<peer>::adopt(new peer(tunnel_params()));
    p->id = id;
    return p;
}

// Only builds the link: entering it in t.links and link_map_, and calling set_tunnel afterwards,
// is left to the caller.
ref_ptr<struct link> peer_transport::make_link(tunnel& t) const
{
    uint32_t low = ctx_ ? ctx_->st.relay_rate_low : 64000;
    uint32_t high = ctx_ ? ctx_->st.relay_rate_high : 1000000;
    return ref_ptr<struct link>::adopt(new struct link(t, loop(), low, high));
}

// Detaches link i but leaves the choice of active links alone. The caller has to follow up with
// set_tunnel, as on_tcp_sock_closed does; tunnel_changed records that this is still due.
void peer_transport::delete_link(tunnel* t, size_t i)
{
    if (i >= t->links.size()) {
        ASSERT(!"0 <= i && i < t->links.size()");
        return;
    }
    // This reference keeps the link alive while the map and the tunnel drop theirs, since its
    // fields and timers are still used below.
    ref_ptr<struct link> l = t->links[i];
    peer& p = t->owner;
    log_printf("tun: deleting link, type %d, peer %s\n", l->kind, p.id.c_str());
    // A newer link with the same tid took the entry over; it stays.
    auto it = link_map_.find(l->tid);
    if (it != link_map_.end() && it->second.get() == l.get())
        link_map_.erase(it);
    t->links.erase(t->links.begin() + static_cast<std::ptrdiff_t>(i));
    // A null t marks the link as detached: delete_link_obj refuses it and open_received passes
    // over it.
    l->t = nullptr;
    loop().timer_cancel(l->tm_zombie);
    loop().timer_cancel(l->tm_ka);
    ctx_->peers.mark_changed(p);
    p.tunnel_changed = true;
}

// Finds the link's index by pointer identity and hands over to delete_link. Unless the caller
// holds its own reference, l may be destroyed on return, so anything needed from it, such as l->t,
// must be read beforehand.
void peer_transport::delete_link_obj(struct link* l)
{
    if (!l->t) {
        ASSERT(!"l->t");
        return;
    }
    tunnel* t = l->t;
    size_t n = t->links.size();
    size_t i = 0;
    while (i < n && t->links[i].get() != l)
        ++i;
    if (i >= n) {
        ASSERT(!"i < n");
        return;
    }
    delete_link(t, i);
}

void peer_transport::set_tunnel(tunnel* t)
{
    peer& p = t->owner;
    // Cleared before the work, so a link deleted from here on marks the tunnel as changed again.
    p.tunnel_changed = false;
    if (t->links.empty()) {
        reset_tunnel(*t);
        p.set_transport_status(PST_transport_bits, 0);
        ctx_->peers.mark_changed(p);
        ctx_->peer_vpn.forget_vpn_info(p);
        // A tunnel without links is in block class 0, which no mask blocks:
        // the reset status above holds neither block bit.
        if (p.vpn && !p.mobile() && ctx_->peer_vpn.in_gateway_domain(&p)) {
            log_printf("ses: set tunnel -> release ip\n");
            ctx_->peer_vpn.release_ip(&p);
        } else {
            log_printf("ses: set tunnel -> setup vpn peer\n");
            ctx_->peer_vpn.move_vpn_peer(&p);
        }
        log_printf("ses: [%s], tunnel reset\n", p.id.c_str());
        return;
    }

    // The session is made with the first link and outlives later link changes; only reset_tunnel
    // closes it here, once no link is left.
    if (!t->rddp) {
        log_printf("ses: [%s], new rddp session\n", p.id.c_str());
        // The bound takes at least one payload of the largest size.
        t->rddp = new rddp_session(loop(), t, ctx_->cfg.rddp_window, ctx_->cfg.rddp_timeout,
                                   std::max<size_t>(ctx_->cfg.rddp_queue_bytes, max_payload));
        ctx_->servers.on_rddp_session(&p);
    }
    struct link* first = t->links[0].get();
    for (const ref_ptr<struct link>& l : t->links)
        if (link_before(l.get(), first, true))
            first = l.get();
    // Starting from first means a tie under ordering B adds no second active link. For example, if
    // link X has type 1 and 2 missed keep-alives and Y has type 3 and none, first is Y, second is
    // X and both are active; once X is back at 0, X is both and Y goes off.
    struct link* second = first;
    for (const ref_ptr<struct link>& l : t->links)
        if (link_before(l.get(), second, false))
            second = l.get();
    for (const ref_ptr<struct link>& l : t->links) {
        bool on = l.get() == first || l.get() == second;
        if (l->active == on)
            continue;
        l->active = on;
        ctx_->peers.mark_changed(p);
        log_printf("ses:   %s link %p, type %d, tid_o %08x\n", on ? "[ON ]" : "[off]", static_cast<void*>(l.get()),
                   l->kind, l->tid_o);
    }
    // first has the lowest missed count of the tunnel, so a nonzero count there means no link is
    // up to date.
    p.set_transport_status(PST_stale, first->state ? uint32_t(PST_stale) : 0);
    // Servicing comes after the active flags are set, because service_tunnel gives up on a
    // current-format peer that has no active link.
    if (!p.mobile())
        service_.service_tunnel(t);
}

void peer_transport::reset_tunnel(tunnel& t)
{
    ASSERT(t.links.empty());
    loop().timer_cancel(t.tm_ke);
    // The member is null before close() runs, so code reached from close() no longer finds the
    // session through the tunnel.
    if (t.rddp)
        std::exchange(t.rddp, nullptr)->close();
    t.dhcp_reply = 0;
    t.sec_i.clear();
    t.sec_o.clear();
    t.rx_map = 0;
    t.rx_top = 0;
    t.tx_seq = 1;
    t.tx_serial = 0;
    t.rekey_at = 0x80000000u;
    exchange_end(t);
    t.level = SA_level_none;
    t.options = 0;
    t.local_options = 0;
    t.peer_options = 0;
    // Together with the cleared sec_i this makes service_tunnel begin again with a delayed KE. The
    // two belong together: it asserts that no inbound SA exists while need_ke is set.
    t.need_ke = t.need_ae = t.need_ka = t.need_dhcp = 1;
}
