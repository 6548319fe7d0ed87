// What the peer transport keeps for the other parts: its parts, the start,
// the keep-alive counters and the traffic statistics of every packet.

#include "client2/engine/transport/peer_transport.h"

#include "common/log.h"

#include <utility>

peer_transport::peer_transport(evl& loop)
    : evl_cb(loop), sender_(loop, *this, crypto_pool_), receiver_(loop, *this), service_(loop, *this),
      keepalive_(loop, *this), servers_(loop, *this), p2p_(*this), tests_(*this), upnp_(loop, *this)
{
}

peer_transport::~peer_transport()
{
    // The roster took the peers' links out before the peers went.
    link_map_.clear();
    udp_current_.reset();
    // Sockets that outlive the transport must not call its seal queue.
    tun_seal_queue& q = sender_.seal_queue();
    q.seal_pending();
    for (udp_sock* s : udp_socks_)
        s->forget_sealer(&q);
}

void peer_transport::attach(engine_ctx& ctx)
{
    ctx_ = &ctx;
    sender_.attach(ctx);
    receiver_.attach(ctx);
    service_.attach(ctx);
    keepalive_.attach(ctx);
    servers_.attach(ctx);
    p2p_.attach(ctx);
    tests_.attach(ctx);
}

void peer_transport::exchange_end(tunnel& t)
{
    t.xhg.reset();
}

void peer_transport::start(uint32_t relay_limit)
{
    tests_.start();
    const auto seed = static_cast<uint32_t>(loop().clock_ms());
    service_.seed(seed);
    keepalive_.seed(seed);
    sender_.start(relay_limit);
}

void peer_transport::ka_reset()
{
    for (uint32_t& c : ka_counters_)
        c = 0;
}

void peer_transport::count_traffic(struct link& l, bool sent, size_t payload_len, size_t wire)
{
    tunnel& t = *l.t;
    const uint64_t now = static_cast<uint64_t>(loop().now_ms64());
    const uint32_t now32 = loop().now_ms();
    const auto pay = static_cast<uint32_t>(payload_len);
    const auto w = static_cast<uint32_t>(wire);
    stats_ctrl_advance(&t.ctrl, now);
    stats_seq_add(sent ? &t.stats.packets_out : &t.stats.packets_in, now, 1);
    stats_seq_add(sent ? &t.stats.payload_out : &t.stats.payload_in, now, pay);
    stats_seq_add(sent ? &t.stats.wire_out : &t.stats.wire_in, now, w);
    (sent ? t.stats.last_sent : t.stats.last_recv) = now32;
    stats_seq_add(sent ? &l.stats.packets_out : &l.stats.packets_in, now, 1);
    stats_seq_add(sent ? &l.stats.payload_out : &l.stats.payload_in, now, pay);
    stats_seq_add(sent ? &l.stats.wire_out : &l.stats.wire_in, now, w);
    (sent ? l.stats.last_sent : l.stats.last_recv) = now32;
    l.stats_changed = true;
    // The keep-alive's counters: sent, then received; packets, then bytes;
    // direct links, then the others.
    const size_t at = (sent ? 0 : 4) + (l.kind == LINK_T_direct ? 0 : 1);
    ka_counters_[at] += 1;
    ka_counters_[at + 2] += pay;
}
