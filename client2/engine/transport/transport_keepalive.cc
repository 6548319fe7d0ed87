// The keep-alives of the links: the items that measure round-trip time and
// loss, the keep-alive and zombie timers of every link, and the escalation
// from a missed keep-alive to re-ranking the links, asking the servers to
// rebuild the tunnel and deleting the link.

#include "client2/engine/engine_ctx.h"
#include "client2/engine/client_events.h"
#include "client2/engine/transport/peer_directory.h"
#include "client2/engine/transport/server_channel.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/peer_files.h"
#include "client2/engine/transport/link_keepalive.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/transport/tun_exchange_wire.h"
#include "client2/engine/transport/tun_payload.h"
#include "client2/shared/server_msg_types.h"
#include "client2/shared/shared_peer_cfg.h"
#include "common/log.h"

namespace {

enum : uint8_t {
    KA_interval = 1, // u32 interval ms, u8 wants loss reports
    KA_stamp = 2,    // u32 sender's clock; asks for an echo
    KA_echo = 3,     // u32 a stamp received
    KA_loss_req = 4, // u32 sent, u32 loss report; asks for a report
    KA_loss = 5,     // the same, as an answer
};

constexpr uint32_t zombie_grace_ms = 8000;
// The longest keep-alive interval a peer may announce: a link may stay
// quiet this long before it counts as missing. A longer one would keep a
// dead link for days.
constexpr uint32_t peer_ka_interval_max = 600000;
constexpr uint32_t stamp_spacing_ms = 2000;
// The most packets a peer can have sent on a link in one millisecond of the
// link's life (a packet each microsecond, beyond any link the engine
// serves): a peer's sent count above it is taken as this bound, so that a
// peer cannot book losses that could not have happened.
constexpr uint64_t link_packets_per_ms_max = 1000;
constexpr uint8_t rebuild_now = 2; // the byte after the peer's id

void put_item(bytes& out, uint8_t tag, uint32_t a)
{
    msg_put_u8(out, tag);
    put_len(out, 4);
    msg_put_u32(out, a);
}

void put_item(bytes& out, uint8_t tag, uint32_t a, uint32_t b)
{
    msg_put_u8(out, tag);
    put_len(out, 8);
    msg_put_u32(out, a);
    msg_put_u32(out, b);
}

// How long the link may stay quiet: the peer's interval, or the own one
// while the peer announced none, and the grace; a huge own setting stays
// huge rather than wrapping to a short limit.
uint32_t zombie_limit(const struct link& l, uint32_t own)
{
    const uint32_t interval = l.peer_ka_interval ? l.peer_ka_interval : own;
    return interval > UINT32_MAX - zombie_grace_ms ? UINT32_MAX : interval + zombie_grace_ms;
}

} // namespace

uint32_t link_keepalive::own_ka_interval(const struct link& l, const shared_peer_cfg& pc)
{
    if (l.kind == LINK_T_server || l.kind == LINK_T_mobile)
        return 0;
    return l.tcp ? pc.ka_tcp_link : pc.ka_udp_link;
}

void link_keepalive::load_pc(const peer& p, shared_peer_cfg& pc) const
{
    if (ctx_)
        engine_load_peer_pc(ctx_->cfg, p.id, pc, true);
}

void link_keepalive::send_link_ka(struct link& l)
{
    send_link_ka(l, nullptr, 0, 0);
}

void link_keepalive::send_link_ka(struct link& l, const shared_peer_cfg* given, uint32_t echo, uint32_t loss_report)
{
    if (!l.t || l.kind == LINK_T_server)
        return;
    peer& p = l.t->owner;
    shared_peer_cfg loaded;
    if (!given) {
        load_pc(p, loaded);
        given = &loaded;
    }
    const shared_peer_cfg& pc = *given;
    if (p.legacy()) {
        const uint8_t nop = MSG_tun_nop;
        tr_.sender().legacy_link_send(&nop, 1, l);
        return;
    }
    uint32_t interval = 0;
    if (l.kind == LINK_T_mobile)
        l.peer_ka_interval = 0;
    else
        interval = l.tcp ? pc.ka_tcp_link : pc.ka_udp_link;
    const uint64_t now = static_cast<uint64_t>(loop().now_ms64());
    bool stamping = false;
    if (now - l.last_ts_sent > stamp_spacing_ms) {
        l.last_ts_sent = now;
        stamping = true;
    }
    bytes ka;
    msg_put_u8(ka, MSG_tun_ka);
    msg_put_u8(ka, KA_interval);
    put_len(ka, 5);
    msg_put_u32(ka, interval);
    msg_put_u8(ka, pc.link_loss ? 1 : 0);
    if (pc.link_rtt && stamping)
        put_item(ka, KA_stamp, loop().now_ms());
    if (echo)
        put_item(ka, KA_echo, echo);
    const uint32_t sent = static_cast<uint32_t>(l.stats.packets_out.total);
    if (pc.link_loss && stamping)
        put_item(ka, KA_loss_req, sent, loss_report);
    else if (loss_report)
        put_item(ka, KA_loss, sent, loss_report);

    tr_.sender().link_payload_send(l, reinterpret_cast<const uint8_t*>(ka.data()), ka.size());
}

void link_keepalive::on_link_ka(struct link& l, const uint8_t* payload, size_t len)
{
    uint32_t echo = 0;
    uint32_t answer_report = 0;
    bool stamped = false;
    const uint64_t now = static_cast<uint64_t>(loop().now_ms64());
    try {
        parser r(payload + 1, len - 1);
        while (!r.at_end()) {
            const uint8_t tag = msg_get_u8(r);
            const uint32_t n = get_len(r);
            parser v(r.take(n), n);
            switch (tag) {
            case KA_interval: {
                uint32_t interval = msg_get_u32(v);
                l.peer_loss_report = msg_get_u8(v) != 0;
                v.expect_end();
                if (interval > peer_ka_interval_max) {
                    if (l.peer_ka_interval != peer_ka_interval_max)
                        tr_.drops().log(drop_reason::ka_interval, loop().now_ms(),
                                        "tun: peer %s announces a keep-alive interval of %u ms, taken as %u\n",
                                        l.t->owner.id.c_str(), interval, peer_ka_interval_max);
                    interval = peer_ka_interval_max;
                }
                if (interval != l.peer_ka_interval) {
                    l.peer_ka_interval = interval;
                    setup_link_timers(l);
                }
                break;
            }
            case KA_stamp:
                echo = msg_get_u32(v);
                v.expect_end();
                stamped = true;
                break;
            case KA_echo: {
                const uint32_t stamp = msg_get_u32(v);
                v.expect_end();
                int32_t rtt = static_cast<int32_t>(loop().now_ms() - stamp);
                if (rtt < 0) {
                    // The echo of a stamp this engine has not made yet.
                    tr_.drops().log(drop_reason::ka_echo, loop().now_ms(),
                                    "tun: peer %s echoes a stamp from the future, taken as 0 ms\n",
                                    l.t->owner.id.c_str());
                    rtt = 0;
                }
                stats_ctrl_advance(&l.t->ctrl, now);
                stats_seq_set(&l.stats.rtt, now, rtt ? uint32_t(rtt) : 1u);
                break;
            }
            case KA_loss_req:
            case KA_loss: {
                const uint32_t sent = msg_get_u32(v);
                const uint32_t report = msg_get_u32(v);
                v.expect_end();
                stats_ctrl_advance(&l.t->ctrl, now);
                if (sent) {
                    // The sender counts what it sent before this
                    // keep-alive, our count includes it; more arrivals
                    // than that (duplicates) mean nothing was lost. What
                    // it claims is kept within what the link's life allows.
                    const uint64_t life_ms = now > l.made_ms ? now - l.made_ms : 0;
                    const uint64_t can_send = (life_ms + 1) * link_packets_per_ms_max;
                    if (sent > can_send)
                        tr_.drops().log(drop_reason::ka_loss, loop().now_ms(),
                                        "tun: peer %s reports %u packets sent on a link of %llu ms, taken as %llu\n",
                                        l.t->owner.id.c_str(), sent, static_cast<unsigned long long>(life_ms),
                                        static_cast<unsigned long long>(can_send));
                    const uint64_t claimed = std::min<uint64_t>(sent, can_send);
                    const uint64_t got = l.stats.packets_in.total;
                    const uint64_t lost = claimed + 1 > got ? claimed + 1 - got : 0;
                    if (lost > l.stats.lost_in.total)
                        stats_seq_add(&l.stats.lost_in, now, uint32_t(lost - l.stats.lost_in.total));
                    if (tag == KA_loss_req)
                        answer_report = uint32_t(std::min<uint64_t>(lost + 1, UINT32_MAX));
                }
                // The peer cannot have lost more of ours than we sent.
                if (report) {
                    const uint64_t lost = std::min<uint64_t>(report - 1, l.stats.packets_out.total);
                    if (lost > l.stats.lost_out.total)
                        stats_seq_add(&l.stats.lost_out, now, uint32_t(lost - l.stats.lost_out.total));
                }
                break;
            }
            default:
                break; // a later item
            }
        }
    } catch (const parser::err&) {
        log_printf("tun: >> malformed p2p_ka packet\n");
        return;
    }
    if (stamped || answer_report)
        send_link_ka(l, nullptr, echo, answer_report);
}

void link_keepalive::setup_keepalives(tunnel& t)
{
    log_printf("tun: setting up keep-alives\n");
    t.need_ka = 0;
    for (const ref_ptr<struct link>& l : t.links)
        setup_link_timers(*l);
}

void link_keepalive::setup_link_timers(struct link& l)
{
    if (!ASSERT(l.t))
        return;
    if (l.kind == LINK_T_server || l.kind == LINK_T_mobile)
        return;
    shared_peer_cfg pc;
    load_pc(l.t->owner, pc);
    const uint32_t own = own_ka_interval(l, pc);
    if (own) {
        l.tm_ka.interval = rnd_() % 5000 + own;
        loop().timer_set(l.tm_ka);
    } else {
        loop().timer_cancel(l.tm_ka);
    }
    l.tm_zombie.interval = zombie_limit(l, own);
    loop().timer_set(l.tm_zombie);
}

void link_keepalive::on_link_timer(struct link& l, evl_timer& timer)
{
    loop().timer_cancel(timer);
    if (!ASSERT(l.t))
        return;
    shared_peer_cfg pc;
    load_pc(l.t->owner, pc);
    if (&timer == &l.tm_ka)
        on_ka_timer(l, pc);
    else if (&timer == &l.tm_zombie)
        on_zombie_timer(l, pc);
}

void link_keepalive::on_ka_timer(struct link& l, const shared_peer_cfg& pc)
{
    const uint32_t interval = own_ka_interval(l, pc);
    if (l.kind == LINK_T_server || l.kind == LINK_T_mobile)
        l.peer_ka_interval = 0;
    if (!interval)
        return;
    const uint64_t now = static_cast<uint64_t>(loop().now_ms64());
    const uint32_t since_send = loop().now_ms() - l.stats.last_sent;
    const bool due = ((pc.link_loss || pc.link_rtt) && now - l.last_ts_sent >= interval) || since_send >= interval;
    if (!due) {
        l.tm_ka.interval = interval - since_send;
        loop().timer_set(l.tm_ka);
        return;
    }
    send_link_ka(l, &pc, 0, 0);
    l.tm_ka.interval = interval;
    loop().timer_set(l.tm_ka);
}

void link_keepalive::on_zombie_timer(struct link& l, const shared_peer_cfg& pc)
{
    if (!ASSERT((l.kind != LINK_T_mobile) && (l.kind != LINK_T_server)))
        return;
    tunnel* t = l.t;
    peer& p = t->owner;
    const uint32_t limit = zombie_limit(l, own_ka_interval(l, pc));
    const uint32_t quiet = loop().now_ms() - l.stats.last_recv;
    if (quiet < limit) {
        l.tm_zombie.interval = limit - quiet;
        loop().timer_set(l.tm_zombie);
        return;
    }
    if (l.state < 255)
        l.state++;
    ctx_->peers.mark_changed(p);
    log_printf("tun: peer %s missed a keep-alive on %p, zombi %d\n", p.id.c_str(), static_cast<void*>(&l), l.state);
    const engine_config* cfg = ctx_ ? &ctx_->cfg : nullptr;
    const uint32_t reselect = cfg ? cfg->zombi_reselect : 1;
    const uint32_t redo = cfg ? cfg->zombi_redo : 2;
    const uint32_t kill = cfg ? cfg->zombi_kill : 3;
    if (l.state >= kill) {
        ref_ptr<struct link> hold(&l);
        tr_.delete_link_obj(&l);
        tr_.set_tunnel(t);
        if (ctx_)
            ctx_->clients.ipc_set_peer(&p);
        return;
    }
    if (l.state == reselect)
        tr_.set_tunnel(t);
    if (l.t != t)
        return;
    if (!p.mobile() && (l.kind == LINK_T_direct || l.kind == LINK_T_relay) && l.state == redo
        && ctx_->peers.peer_has_online_network(p)) {
        bytes m;
        msg_put_u8(m, msg_t13_tun);
        msg_put_string(m, p.id);
        msg_put_u8(m, rebuild_now);
        log_printf("tun: (asking server to rebuild the tunnel)\n");
        if (t->rebuild_requests < 255)
            t->rebuild_requests++;
        if (ctx_)
            ctx_->servers.send_server_msg(m, true);
    }
    if (ctx_)
        ctx_->clients.ipc_set_peer(&p);
    l.tm_zombie.interval = limit;
    loop().timer_set(l.tm_zombie);
}
