// The dispatch of a tunnel's received payloads by type and level: each
// goes to the part that takes it, the VPN payloads to the peer's domain.

#include "client2/engine/transport/link_receiver.h"

#include "client2/engine/transport/peer_transport.h"

#include "client2/engine/client_events.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/transport/peer_directory.h"
#include "client2/engine/transport/tun_exchange.h"
#include "client2/engine/transport/tun_exchange_wire.h"
#include "client2/engine/transport/tun_payload.h"
#include "common/log.h"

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

void link_receiver::tunnel_dispatch(struct link& l, uint32_t level, uint8_t* payload, size_t len)
{
    tunnel* t = l.t;
    if (!t)
        return;
    peer& p = t->owner;
    if (l.state) {
        // Any payload shows the link alive again.
        l.state = 0;
        ctx_->peers.mark_changed(p);
        tr_.set_tunnel(t);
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
        tr_.keepalive().on_link_ka(l, payload, len);
        return;
    case MSG_tun_rddp:
        if (ASSERT(t->rddp))
            t->rddp->on_recv(payload + 1, len - 1);
        return;
    case MSG_tun_tver_q:
    case MSG_tun_tver_r:
        tr_.tests().on_test_versions(p, type == MSG_tun_tver_q, payload, len);
        return;
    case MSG_tun_test:
        tr_.tests().on_remote_test(p, payload, len);
        return;
    case MSG_tun_test_data:
        tr_.tests().on_remote_test_data(payload, len);
        return;
    default:
        break;
    }
    t->last_frame_time = loop().now_ms64();
    if (p.status_bits & PST_blocked)
        return;
    on_vpn_payload(p, payload, len);
}
