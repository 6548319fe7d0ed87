// What the peer transport keeps for the other parts: the start, the
// keep-alive counters, the port mappings at the gateway and the delayed
// tunnel rebuild; at its end, the probe tests still running stop.

#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/transport/test_packet.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/transport/peer_directory.h"
#include "client2/engine/transport/server_channel.h"
#include "client2/shared/server_msg_types.h"
#include "common/log.h"

#include <utility>

namespace {

// A server-side retry that is due now, rather than a rebuild by the servers.
constexpr uint8_t rebuild_delayed = 2;

} // namespace

peer_transport::peer_transport(evl& loop)
    : evl_cb(loop), tx_buf_(new uint8_t[tx_head + max_payload + protect_overhead + 2 * tun_mac::max_tag]),
      rx_zip_(new uint8_t[8192]), upnp_(loop)
{
    seal_q_.use(&crypto_pool_);
}

peer_transport::~peer_transport()
{
    // Running probe tests hold themselves; they stop without a report.
    for (test_packet* t : std::set<test_packet*>(tests_))
        t->abandon();
    // The roster took the peers' links out before the peers went.
    link_map_.clear();
    udp_current_.reset();
    // Sockets that outlive the transport must not call its seal queue.
    seal_q_.seal_pending();
    for (udp_sock* s : udp_socks_)
        s->forget_sealer(&seal_q_);
}

void peer_transport::exchange_end(tunnel& t)
{
    t.xhg.reset();
}

void peer_transport::exchange_new_sa_used(tunnel& t, uint16_t spi)
{
    if (t.xhg.type() && spi == t.xhg.spi_x()) {
        log_printf("xhg: new_sa_used\n");
        t.xhg.complete();
        return;
    }
    log_printf("xhg: new_sa_used, for completed exchange\n");
}

void peer_transport::start(uint32_t relay_limit)
{
    remote_test_versions_.insert(1);
    rnd_.seed(static_cast<uint32_t>(loop().clock_ms()));
    relay_limiter_ = rate_limiter{};
    relay_limiter_.rate = relay_limit;
}

void peer_transport::ka_reset()
{
    for (uint32_t& c : ka_counters_)
        c = 0;
}

void peer_transport::on_timer(evl_timer& t)
{
    if (&t == &tun_rebuild_) {
        tunnel_rebuild_delayed();
        rebuild_list_.clear();
        loop().timer_cancel(t);
    } else {
        ASSERT(!"unknown transport timer");
    }
}

void peer_transport::tunnel_rebuild_delayed()
{
    for (const std::string& id : rebuild_list_) {
        peer* p = ctx_->peers.find_peer(id);
        if (!p) {
            log_printf("tun: assert: peer not found at tunnel reset, [%s]\n", id.c_str());
            ASSERT(p);
            continue;
        }
        if (p->flags & PEER_no_rebuild)
            continue;
        bool usable = false;
        for (const ref_ptr<struct link>& l : p->tun.links)
            if (l->state == 0 && l->kind != LINK_T_server)
                usable = true;
        if (usable)
            continue;
        bytes m;
        msg_put_u8(m, msg_t13_tun);
        msg_put_string(m, id);
        msg_put_u8(m, rebuild_delayed);
        log_printf("tun: (asking server to rebuild the tunnel /delayed/)\n");
        ctx_->servers.send_server_msg(m, false);
    }
}

bool peer_transport::open_upnp(const std::string& own_id, uint32_t local_addr)
{
    upnp_.own_id = own_id;
    return upnp_.opened() || upnp_.start(local_addr);
}

void peer_transport::map_udp_port(uint32_t fallback_addr, std::function<void(int32_t)> done)
{
    udp_sock* s = udp_current_.get();
    session_upnp& r = upnp_udp_;
    r.add = true;
    r.tcp = false;
    r.port = s->port();
    r.client = s->ip() ? s->ip() : fallback_addr;
    r.client_port = s->port();
    r.active = true;
    r.done = std::move(done);
    upnp_.request(&r);
}

void peer_transport::upnp_term(upnp_term_cb* cb, bool flag)
{
    // The session's requests end here: no result may reach a session that
    // has gone on.
    upnp_.cancel(&upnp_udp_);
    upnp_udp_.active = false;
    uint32_t value = flag ? 1 : 0;
    if (!upnp_.opened()) {
        // Nothing to remove; the caller still waits for its end.
        cb->on_upnp_done(static_cast<int>(value));
        return;
    }
    upnp_.term(cb, value);
}
