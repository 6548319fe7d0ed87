#pragma once

// The send path of the tunnels: a payload is protected once under the
// tunnel's current outbound SA, then sealed and sent on each active link
// with one shared sequence number (transport_send.cc); a legacy peer's
// links protect each packet in the older format (transport_legacy.cc); the
// frames of the peers' VPN domains go into the tunnels as VPN payloads
// (transport_vpn.cc). A tunnel with one active direct UDP link writes its
// packets straight into the socket's send queue and leaves their
// encryption and MAC to the seal queue. Owned by the peer transport, which
// hands out `sender()`. Loop thread only.

#include "client2/engine/transport/peer.h"
#include "client2/engine/transport/tun_seal_queue.h"
#include "client2/engine/transport/tun_zip.h"
#include "common/msg.h"
#include "common/rate_limiter.h"

#include <cstdint>
#include <memory>

struct engine_ctx;
class peer_transport;
class tun_crypto_pool;

class link_sender {
public:
    // `pool` does the seal queue's work; it outlives the sender.
    link_sender(evl& loop, peer_transport& tr, tun_crypto_pool& pool);
    ~link_sender();
    link_sender(const link_sender&) = delete;
    link_sender& operator=(const link_sender&) = delete;

    // By the transport: the engine it serves, and at the start the relay
    // limit of the state (the engine-wide encryption limiter,
    // Tun.EncRateLimit).
    void attach(engine_ctx& ctx) { ctx_ = &ctx; }
    void start(uint32_t relay_limit);

    // Headroom in front of a protected payload for the link header.
    static constexpr size_t tx_head = 16;
    // What protect_payload adds to a payload at most.
    static constexpr size_t protect_overhead = 1 + 16 + 16;
    // The longest payload the send path takes.
    static constexpr size_t max_payload = 0x10000;

    // Sends the payload on every active link of the tunnel, protected once
    // under the current outbound SA; with `sa_required` nothing leaves while
    // the tunnel has no current inbound SA (mobile clients excepted). False
    // when nothing was sent.
    bool tunnel_send(tunnel& t, const uint8_t* payload, size_t len, bool sa_required);
    // The same for a payload that needs no SA (remote-test payloads).
    void tunnel_send(peer* p, const bytes& payload);
    // Sends one payload on one link at once, protected for it (the link's
    // keep-alives).
    void link_payload_send(struct link& l, const uint8_t* payload, size_t len);
    // A packet of the tunnel's reliable datagrams, as payload 0x86.
    void rddp_send(tunnel& t, const uint8_t* packet, size_t len);
    // Builds the protected payload of `len` bytes at `payload` under
    // t.sec_o.c into `out` and returns its length. `out` needs room for
    // len + protect_overhead bytes.
    size_t protect_payload(const uint8_t* payload, size_t len, tunnel& t, uint8_t* out);
    // Writes the link header in front of the protected payload at
    // `pkt + head`, and the MAC and relay MAC after it; returns where the
    // packet starts in `pkt` and its length in `out_len`. `seq` is the
    // sequence slot shared by the copies of one payload (0: take tx_seq).
    size_t seal_link_packet(uint8_t* pkt, size_t head, size_t plen, struct link& l, bool add_len, bool add_tid,
                            uint32_t& seq, size_t& out_len);
    // Sends one protected payload (at buf + head, plen bytes, buffer room
    // after it for the MACs) on one link; `payload_len` is what the
    // statistics count.
    void link_send(uint8_t* buf, size_t head, size_t plen, uint32_t& seq, struct link& l, size_t payload_len);
    void legacy_link_send(const uint8_t* payload, size_t len, struct link& l);

    // The frames of the peers' VPN domains (transport_vpn.cc). A packet
    // goes into the tunnel as payload 0x87 with its link and network codes,
    // as 0x80 to a legacy peer (IPv4 only) or bare to a mobile client; a
    // whole layer-2 frame as 0x87 with code 0; a gateway network's packet
    // as 0x89. Each records the tunnel's last frame time and sends nothing
    // while the peer is blocked or the tunnel has no SA.
    void vpn_send_frame(peer& p, const uint8_t* packet, size_t len, uint8_t link_code, uint8_t net_code);
    void vpn_send_eth_frame(peer& p, const uint8_t* frame, size_t len);
    void vpn_send_gw_frame(peer& p, const uint8_t* packet, size_t len, uint8_t link_code);

    // The seal queue of the direct UDP links' packets.
    tun_seal_queue& seal_queue() { return seal_q_; }

private:
    evl& loop() const { return loop_; }
    // protect_payload without the encryption: the payload framed, padded
    // and followed by its IV in `out`; `cbc_bytes` is what is to be
    // encrypted from `out` on (0: nothing).
    size_t frame_payload(const uint8_t* payload, size_t len, tunnel& t, uint8_t* out, size_t& cbc_bytes);
    // The sequence number of the tunnel's next packet.
    uint32_t next_tx_seq(tunnel& t);
    // The link's send limits and state allow a payload of this size.
    bool link_send_allowed(struct link& l, size_t payload_len);
    // The tunnel's one active link when there is just one and it is a
    // direct UDP link (no relay MAC); null otherwise.
    struct link* sole_udp_link(tunnel& t);
    // Writes the packet into the link socket's send queue for the seal
    // queue; false (nothing done) when the SA or the size does not suit.
    bool queue_link_packet(tunnel& t, const uint8_t* payload, size_t len, struct link& l);
    // The payload protected once and sent on every active link.
    bool send_on_links(tunnel& t, const uint8_t* payload, size_t len);
    // Records the tunnel's last frame time; false while the peer is blocked.
    bool vpn_frame_starts(peer& p);
    bool vpn_send(tunnel& t, const uint8_t* head, size_t head_len, const uint8_t* packet, size_t len);

    peer_transport& tr_;
    evl& loop_;
    engine_ctx* ctx_ = nullptr;
    rate_limiter relay_limiter_;
    tun_zip zip_;
    // The send path's buffer: the protected payload with headroom for the
    // link header and room behind it for the MACs; and the legacy path's.
    std::unique_ptr<uint8_t[]> tx_buf_;
    bytes tcp_frame_;
    bytes legacy_buf_;
    std::unique_ptr<uint8_t[]> rddp_buf_{new uint8_t[max_payload]}; // 0x86 and the packet
    std::unique_ptr<uint8_t[]> vpn_buf_{new uint8_t[max_payload]};  // a VPN payload's type bytes and packet
    tun_seal_queue seal_q_;
};
