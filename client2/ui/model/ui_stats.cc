/*
 * Walks one statistics message in order, overwrites the counters held in the model's peers and
 * broadcasts each peer whose counters were read. An entry has no overall length, so even an
 * unwanted one must be read through to find the next.
 */
#include "client2/ui/model/ui_stats.h"

#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_model_rw.h"
#include "common/log.h"

void ui_ipc_on_peer_stats(ui& u, parser& p, uint32_t now)
{
    auto& peers = ui_model_rw::peers(u);
    while (!p.at_end()) {
        std::string id = msg_get_string(p);
        uint8_t flag = msg_get_u8(p);
        auto pt = peers.find(id);
        if (!ASSERT(pt != peers.end() && "in ev_peer_stats")) {
            // The entry is read and dropped: the next one starts after it.
            if (flag) {
                stats_ctrl ctrl;
                tunnel_stats t;
                stats_ctrl_read(p, &ctrl);
                tunnel_stats_read(p, t);
                p.take(get_len(p));
            }
            continue;
        }
        win32_peer* peer = pt->second.get();
        peer_stats& tun = peer->tunnel;
        if (flag == 0) {
            // A clear flag carries no statistics: both activity times move to now and no listener
            // is called.
            tun.active_time[0] = now;
            tun.active_time[1] = now;
            continue;
        }
        // The old marks are saved before the read replaces them; only a changed mark counts as
        // activity in that direction.
        const uint32_t sent = tun.stats.last_sent;
        const uint32_t recv = tun.stats.last_recv;
        stats_ctrl_read(p, &tun.ctrl);
        tunnel_stats_read(p, tun.stats);
        const uint32_t n = get_len(p);
        // A reader limited to these n bytes ends the link loop at this peer's links and not at the
        // next peer's entry.
        parser lp(p.take(n), n);
        if (tun.stats.last_sent != sent)
            tun.active_time[0] = now;
        if (tun.stats.last_recv != recv)
            tun.active_time[1] = now;
        while (!lp.at_end()) {
            uint8_t index = msg_get_u8(lp);
            if (!ASSERT(index < tun.links.size() && "in ev_peer_stats")) {
                link_stats dropped;
                link_stats_read(lp, dropped);
                continue;
            }
            peer_link& l = *tun.links[index];
            link_stats_read(lp, l.stats);
            l.cache = 0;
        }
        ui_broadcast(u, [&](ui_cb* c) { c->on_peer_stats(peer); });
    }
}
