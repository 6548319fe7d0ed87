/*
 * Ties the lifetime of peers, tunnels and links to their timers, statistics and sockets, and
 * passes their events on. A peer builds its tunnel inside itself, and links later attach their
 * statistics to that tunnel's time base. Timer and datagram callbacks do no work here: they go to
 * the tunnel's timer handler, and without one timers are cancelled and datagrams dropped. Status
 * changes pass through masked setters that keep the two writers' bits apart.
 */
#include "client2/engine/transport/peer.h"

#include <utility>

#include "client2/engine/engine_ctx.h"
#include "client2/engine/transport/peer_directory.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/transport/tcp_sock.h"
#include "client2/engine/transport/udp_sock.h"
#include "client2/shared/suite_v2.h"
#include "common/gauge.h"
#include "common/log.h"

gauge link_gauge("link");

uint32_t link::next_id = 1;

namespace {

void attach_all(stats_ctrl* c, link_stats& s)
{
    // A sequence added to the statistics must join both this list and the one in `detach_all`, or
    // it stays attached after its owner is gone.
    for (stats_seq* q : {&s.packets_out, &s.lost_out, &s.wire_out, &s.payload_out, &s.packets_in, &s.lost_in,
                         &s.wire_in, &s.payload_in, &s.rtt})
        stats_seq_attach(c, q);
}

void detach_all(link_stats& s)
{
    for (stats_seq* q : {&s.packets_out, &s.lost_out, &s.wire_out, &s.payload_out, &s.packets_in, &s.lost_in,
                         &s.wire_in, &s.payload_in, &s.rtt})
        stats_seq_detach(q);
}

void attach_all(stats_ctrl* c, tunnel_stats& s)
{
    for (stats_seq* q : {&s.packets_out, &s.wire_out, &s.payload_out, &s.packets_in, &s.wire_in, &s.payload_in})
        stats_seq_attach(c, q);
}

void detach_all(tunnel_stats& s)
{
    for (stats_seq* q : {&s.packets_out, &s.wire_out, &s.payload_out, &s.packets_in, &s.wire_in, &s.payload_in})
        stats_seq_detach(q);
}

} // namespace

link::link(tunnel& tun, evl& loop, uint32_t server_rate, uint32_t mobile_rate)
    : evl_cb(loop), t(&tun)
{
    gauge_inc(link_gauge);
    // Post-increment: the first link of the process gets 1, the next 2.
    id = next_id++;
    log_printf("dbg: link [%p] create for tunnel [%p]\n", static_cast<void*>(this), static_cast<void*>(&tun));
    server_limiter.rate = server_rate;
    mobile_limiter.rate = mobile_rate;
    made_ms = static_cast<uint64_t>(loop.now_ms64());
    attach_all(&tun.ctrl, stats);
}

link::~link()
{
    log_printf("dbg: link [%p] destroy\n", static_cast<void*>(this));
    loop().timer_cancel(tm_zombie);
    loop().timer_cancel(tm_ka);
    // The socket is shared and may outlive the link, so its back pointer is cleared, but only if
    // it still names this link and not another.
    if (sk_tcp && sk_tcp->carried == this)
        sk_tcp->carried = nullptr;
    detach_all(stats);
    gauge_dec(link_gauge);
}

void link::on_timer(evl_timer& timer)
{
    // Timers are armed only while the link is in its tunnel, whose peer
    // transport handles them.
    if (t && t->timers())
        t->timers()->on_link_timer(*this, timer);
    else
        loop().timer_cancel(timer);
}

tunnel::tunnel(peer& p, const tunnel_setup& s)
    : evl_cb(s.loop ? *s.loop : evl_default()), owner(p), xhg(*this, s.loop ? *s.loop : evl_default(), s.ctx),
      ctrl(s.stats_width, s.stats_count), timers_(s.timers)
{
    log_printf("dbg: link [%p] create for peer [%p]\n", static_cast<void*>(this), static_cast<void*>(&p));
    attach_all(&ctrl, stats);
    rx_limiter.rate = s.rx_rate;
}

tunnel::~tunnel()
{
    log_printf("dbg: link [%p] destroy\n", static_cast<void*>(this));
    ASSERT(links.empty());
    for (ref_ptr<struct link>& l : links) {
        // A link is reference-counted and may outlive the list. With `t` null, a later timer takes
        // the cancelling branch of `link::on_timer` and does not reach into a destroyed tunnel.
        l->t = nullptr;
        loop().timer_cancel(l->tm_zombie);
        loop().timer_cancel(l->tm_ka);
    }
    links.clear();
    loop().timer_cancel(tm_ke);
    if (rddp)
        std::exchange(rddp, nullptr)->close();
    detach_all(stats);
    stats_ctrl_release(&ctrl);
    sec_i.clear();
    sec_o.clear();
}

void tunnel::on_timer(evl_timer& timer)
{
    if (&timer == &tm_ke && timers_)
        timers_->on_tunnel_timer(*this);
    else
        loop().timer_cancel(timer);
}

void tunnel::on_packet(const uint8_t* data, size_t len)
{
    if (timers_)
        timers_->on_rddp_packet(*this, data, len);
}

void tunnel::send(const uint8_t* packet, size_t len)
{
    if (timers_)
        timers_->rddp_send(*this, packet, len);
}

// `tun` is declared before `transport_`, so the tunnel is built while `transport_` is still unset;
// its constructor may keep the peer reference but not use the transport through it.
peer::peer(const tunnel_setup& s) : tun(*this, s), transport_(s.transport) {}

peer::~peer()
{
    log_printf("dbg: peer [%p] destroy\n", static_cast<void*>(this));
    ASSERT(vpn == nullptr);
}

void peer::set_conflict(bool conflict)
{
    // The mask always names the conflict bit, so a peer with address 0 has the bit cleared even
    // when `conflict` is true.
    set_vlan_status(PST_conflict, conflict && vip4_addr != 0 ? uint32_t(PST_conflict) : 0);
    if (transport_)
        transport_->ctx().peers.mark_changed(*this);
}

namespace {

bool set_status_bits(uint32_t& word, uint32_t mask, uint32_t value)
{
    const uint32_t was = word;
    // With word 0x4001, mask 0xFF and value 0x80, the result is 0x4080: bits outside the mask
    // stay, and value bits outside it are ignored.
    word = (was & ~mask) | (value & mask);
    return word != was;
}

} // namespace

bool peer::set_transport_status(uint32_t mask, uint32_t value)
{
    ASSERT((mask & ~uint32_t(PST_transport_bits)) == 0);
    return set_status_bits(status_bits, mask & PST_transport_bits, value);
}

bool peer::set_vlan_status(uint32_t mask, uint32_t value)
{
    ASSERT((mask & ~uint32_t(PST_vlan_bits)) == 0);
    return set_status_bits(status_bits, mask & PST_vlan_bits, value);
}
