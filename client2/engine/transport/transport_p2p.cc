// Peer-to-peer packets: small typed messages between two clients (chat,
// VPN information, a gateway's address requests). They ride on the
// tunnel's reliable datagrams, or, when the tunnel has no link at all and
// the sender allows it, through the servers (message 42 out, 43 in). Either
// road ends in one dispatch by the packet's first byte.

#include "client2/engine/transport/p2p_packets.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/exchange_observer.h"
#include "client2/engine/transport/peer_directory.h"
#include "client2/engine/transport/server_channel.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/transport/peer_vpn_events.h"
#include "client2/shared/server_msg_types.h"
#include "common/log.h"

namespace {

// The kind byte in front of a packet that the servers carry.
constexpr uint8_t via_kind_p2p = 0;

} // namespace

bool p2p_packets::p2p_send(const std::string& peer_id, const bytes& packet, uint8_t last_piece,
                              uint8_t via_server)
{
    if (ctx_->watch)
        ctx_->watch->on_p2p_packet(peer_id, packet, last_piece, via_server);
    peer* p = ctx_->peers.find_peer(peer_id);
    if (!ASSERT(p))
        return false;
    tunnel& t = p->tun;
    if (t.links.empty()) {
        // Offline the servers would drop it: that is no hand-over.
        if (!via_server || !ctx_ || !ctx_->servers.server_msg_possible())
            return false;
        bytes payload;
        payload.reserve(packet.size() + 1);
        msg_put_u8(payload, via_kind_p2p);
        payload += packet;
        bytes m;
        msg_put_u8(m, msg_via_server);
        msg_put_string(m, peer_id);
        msg_put_string(m, payload);
        ctx_->servers.send_server_msg(m, true);
        return true;
    }
    // With links the tunnel always has its session; the servers are not a
    // fall-back for a tunnel that lost it.
    if (!ASSERT(t.rddp))
        return false;
    if (!t.rddp->send(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), last_piece != 0)) {
        tr_.drops().log(drop_reason::rddp_full, tr_.loop().now_ms(),
                        "ses: [%s] leaves %zu bytes of reliable datagrams unacknowledged, type %d refused\n",
                        peer_id.c_str(), t.rddp->pending_bytes(), packet.empty() ? 0 : uint8_t(packet[0]));
        return false;
    }
    return true;
}

bool p2p_packets::p2p_fits(const std::string& peer_id, size_t size, uint8_t type)
{
    const peer* p = ctx_->peers.find_peer(peer_id);
    if (!p || p->tun.links.empty() || !p->tun.rddp || size <= p->tun.rddp->room())
        return true;
    tr_.drops().log(drop_reason::rddp_full, tr_.loop().now_ms(),
                    "ses: [%s] leaves %zu bytes of reliable datagrams unacknowledged, type %d refused\n",
                    peer_id.c_str(), p->tun.rddp->pending_bytes(), type);
    return false;
}

void p2p_packets::on_via_server_msg(parser& p)
{
    std::string id = msg_get_string(p);
    uint32_t age = msg_get_u32(p);
    bytes payload = msg_get_string(p);
    p.expect_end();
    log_printf("ses: via-server msg, from [%s], when %lu\n", id.c_str(), static_cast<unsigned long>(age));

    ref_ptr<peer> from(ctx_->peers.find_peer(id)); // the handlers may delete it from the roster
    if (!from) {
        log_printf("ses: (unknown peer)\n");
        return;
    }
    const uint32_t time = static_cast<uint32_t>(tr_.loop().now_sec()) - age;
    if (payload.empty()) {
        log_printf("ses: (malformed packet)\n");
        return;
    }
    if (uint8_t(payload[0]) != via_kind_p2p) {
        log_printf("ses: (unknown type, %d)\n", uint8_t(payload[0]));
        return;
    }
    try {
        parser r(payload.data() + 1, payload.size() - 1);
        p2p_dispatch(*from, r, time);
    } catch (const parser::err&) {
        // A packet its owner cannot read is the sender's fault, not the
        // server's: the session goes on.
        log_printf("ses: (malformed packet)\n");
    }
}

void p2p_packets::on_rddp_packet(tunnel& t, const uint8_t* data, size_t len)
{
    // The datagram lives in the session's buffers, which the handlers may
    // release (a reset closes the session), and so may the peer be.
    bytes copy(reinterpret_cast<const char*>(data), len);
    ref_ptr<peer> from(&t.owner);
    try {
        parser r(copy);
        p2p_dispatch(*from, r, static_cast<uint32_t>(tr_.loop().now_sec()), t.rddp);
    } catch (const parser::err&) {
        // Only a keyed peer gets here; its unreadable packet is dropped.
    }
}

void p2p_packets::p2p_dispatch(peer& p, parser& r, uint32_t time, rddp_session* road)
{
    const uint8_t type = msg_get_u8(r);
    if (!ctx_)
        return;
    switch (type) {
    case RDDP_chat:
        ctx_->servers.on_rddp_chat(&p, r, time, road);
        return;
    case RDDP_net_chat:
        ctx_->servers.on_rddp_net_chat(&p, r, time, road);
        return;
    case RDDP_vpn:
        ctx_->peer_vpn.on_rddp_vpn_info(&p, r);
        return;
    case RDDP_dhcp:
        ctx_->peer_vpn.on_rddp_dhcp(&p, r);
        return;
    default:
        log_printf("ses: unknown rddp packet from %s, type %d\n", p.id.c_str(), type);
    }
}
