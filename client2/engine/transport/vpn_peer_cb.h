#pragma once

// How a VPN domain (vlan/vpn_domain.h) reaches one of its peers: the
// transport's peers offer it, and a domain keeps it in each peer's record.
// Loop thread only.

#include <cstdint>
#include <string>

class vpn_peer_cb {
public:
    virtual ~vpn_peer_cb() = default;
    // A whole Ethernet frame of a layer-2 domain; only a peer that speaks
    // the current tunnel format takes it.
    virtual void send_eth_frame(const uint8_t* /*frame*/, uint32_t /*len*/) {}
    // An IPv4 packet of a gateway network's domain (link code as below).
    virtual void send_gw_frame(const uint8_t* /*packet*/, uint32_t /*len*/, uint8_t /*link_code*/,
                               bool /*broadcast*/) {}
    // The peer's name for log lines.
    virtual std::string name() const { return {}; }

    // The peer can (0) or cannot (1) be reached by its address.
    virtual void set_conflict(bool conflict) = 0;
    // One IP packet to the peer: `link_code` is the link framing of the
    // adapter frame it came from (1 Ethernet II), `net_code` 0 for IPv4 and
    // 2 for IPv6; a broadcast is dropped while the servers filter the peer.
    virtual void send_ip_packet(const uint8_t* packet, uint32_t len, uint8_t link_code, uint8_t net_code,
                                bool broadcast) = 0;
};
