#include "client2/engine/ipc/ipc_hub.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/shared/peer_stats.h"

namespace {

// Index byte and statistics of each link; in the timer's pass only links
// whose statistics changed, whose flags it clears.
bool link_part(tunnel* t, bool changed_only, bytes& out)
{
    out.clear();
    for (size_t i = 0; i < t->links.size(); ++i) {
        struct link* l = t->links[i].get();
        if (changed_only && !peer_transport::take_link_traffic(*l))
            continue;
        msg_put_u8(out, static_cast<uint8_t>(i));
        link_stats_write(out, l->stats);
    }
    return !out.empty();
}

// Takes and clears the links' changed flags; true when any was set. All that
// a peer with no subscriber costs the pass.
bool take_changed(tunnel* t)
{
    bool any = false;
    for (const ref_ptr<struct link>& l : t->links)
        any |= peer_transport::take_link_traffic(*l);
    return any;
}

void full_entry(bytes& out, const peer* p, const tunnel* t, const bytes& links)
{
    msg_put_string(out, p->id);
    msg_put_u8(out, 1);
    stats_ctrl_write(out, &t->ctrl);
    tunnel_stats_write(out, t->stats);
    msg_put_string(out, links);
}

// Half of what a client's pipe holds (Ipc.IoBuff MiB, as the control socket
// sets it): statistics never take more than that, and the other half stays
// for the events that must not be lost.
uint32_t stats_reserve(uint32_t io_buff_mib)
{
    return uint32_t((size_t(io_buff_mib < 4095 ? io_buff_mib : 4095) << 20) / 2);
}

} // namespace

void ipc_hub::ipc_peer_stats(peer* one, ipc_peer* client)
{
    if (one) {
        tunnel* t = &one->tun;
        bytes links;
        if (!link_part(t, false, links))
            return;
        bytes m;
        msg_put_u8(m, IPC_ev_peer_stats);
        full_entry(m, one, t, links);
        ipc_send_one_or_all(m, client);
        return;
    }

    if (ipc_peers.empty() || ctx.ros.peer_count() == 0 || !ctx.tun.has_links())
        return;
    // Statistics never take more than half of what a client's pipe holds;
    // the largest piece is that half less room for framing.
    const uint32_t reserve = stats_reserve(cfg.ipc_io_buff);
    const size_t limit = reserve > 64 ? reserve - 64 : reserve;
    std::vector<ref_ptr<ipc_peer>> ready;
    for (ipc_peer* c : ipc_peers) {
        if (c->state != IPCS_ready)
            continue;
        c->stats_begin(reserve);
        ready.emplace_back(c);
    }
    bool any_all = false;
    for (const ref_ptr<ipc_peer>& c : ready)
        any_all |= stats_all.count(c.get()) != 0;
    bytes links, full, brief;
    ctx.ros.for_each_peer([&](peer& pr) {
        peer* p = &pr;
        tunnel* t = &p->tun;
        bool any_subscribed = any_all;
        for (ipc_peer* c : p->stats_clients)
            any_subscribed |= c->state == IPCS_ready;
        // Only a subscriber reads the links' statistics.
        if (!(any_subscribed ? link_part(t, true, links) : take_changed(t)))
            return;
        full.clear();
        brief.clear();
        for (const ref_ptr<ipc_peer>& c : ready) {
            bool subscribed = any_subscribed && (stats_all.count(c.get()) || p->stats_clients.count(c.get()));
            bytes& entry = subscribed ? full : brief;
            if (entry.empty()) {
                if (subscribed) {
                    full_entry(entry, p, t, links);
                } else {
                    msg_put_string(entry, p->id);
                    msg_put_u8(entry, 0);
                }
            }
            // The event leaves in pieces, each a whole event that fits the
            // pipe, so that a client subscribed to many peers is not dropped
            // for one oversized message.
            if (c->stats.size() > 1 && c->stats.size() + entry.size() > limit)
                c->stats_piece_done();
            c->stats += entry;
        }
    });
    for (const ref_ptr<ipc_peer>& c : ready) {
        c->stats_piece_done();
        c->stats.clear();
    }
}
