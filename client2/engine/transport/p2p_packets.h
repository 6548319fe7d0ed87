#pragma once

// Peer-to-peer packets (transport_p2p.cc): small typed messages between two
// clients (chat, VPN information, a gateway's address requests). They ride
// on the tunnel's reliable datagrams, or, when the tunnel has no link at
// all and the sender allows it, through the servers (message 42 out, 43
// in). Either road ends in one dispatch by the packet's first byte. Owned
// by the peer transport, which hands out `p2p()`. Loop thread only.

#include "client2/engine/transport/peer.h"
#include "common/msg.h"

#include <cstdint>
#include <string>

struct engine_ctx;
class peer_transport;

// The first byte of a peer-to-peer packet: who takes it.
enum : uint8_t {
    RDDP_chat = 1,     // a chat message or typing notice to this client
    RDDP_net_chat = 2, // a network's chat message
    RDDP_vpn = 4,      // the peer's VPN information
    RDDP_dhcp = 5,     // a gateway network's address request or answer
};

class p2p_packets {
public:
    explicit p2p_packets(peer_transport& tr) : tr_(tr) {}
    p2p_packets(const p2p_packets&) = delete;
    p2p_packets& operator=(const p2p_packets&) = delete;

    // By the transport: the engine it serves.
    void attach(engine_ctx& ctx) { ctx_ = &ctx; }

    // Sends one packet (first byte: its type) to the peer: in the tunnel's
    // reliable datagrams, asking for an acknowledgement with `last_piece`;
    // without any link, through the servers when `via_server` allows it.
    // True when the packet was handed on.
    bool p2p_send(const std::string& peer_id, const bytes& packet, uint8_t last_piece, uint8_t via_server);
    // Whether the tunnel's reliable datagrams take `size` bytes of packets
    // of `type` now, all of them: a message in several packets goes whole
    // or not at all. A refusal is logged. True when the packets would go
    // through the servers, which hold no such bound.
    bool p2p_fits(const std::string& peer_id, size_t size, uint8_t type);
    // Message 43, a packet that the servers carried from a peer.
    void on_via_server_msg(parser& p);
    // A datagram that the tunnel's reliable datagrams delivered.
    void on_rddp_packet(tunnel& t, const uint8_t* data, size_t len);
    // Hands a packet to the owner of its type; `time` (seconds since 1970)
    // is when it was sent, `road` the tunnel's reliable datagrams that
    // delivered it (null: the servers). Throws parser::err on a short
    // packet.
    void p2p_dispatch(peer& p, parser& r, uint32_t time, rddp_session* road = nullptr);

private:
    peer_transport& tr_;
    engine_ctx* ctx_ = nullptr;
};
