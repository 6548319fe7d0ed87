#pragma once

// A gateway network's domain, its frame paths and the gateway's LAN
// services (vpn_domain_gw.cc): one part of the domain with its own state,
// the ARP cache of the LAN's next hops, the set-up probe and the frames
// held for a next hop under resolution. The gateway's adapter is bridged
// with its LAN: IPv4 packets of the LAN meant for members go to them as
// tunnel payload 0x89, the members' packets go onto the LAN with the next
// hop's MAC from the ARP cache, and LAN hosts asking for a member's address
// get the member's MAC. A member's adapter is its link to that LAN:
// everything goes to its one peer, the gateway. The domain owns the part
// and reaches it through `vpn_domain::gw()`. Loop thread only.

#include "client2/engine/vlan/arp_cache.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

struct nethdr;
struct vpn_peer;
class vpn_domain;

class vpn_domain_gw : public net_cb, public arp_cache_cb {
public:
    explicit vpn_domain_gw(vpn_domain& d) : d_(d) {}
    vpn_domain_gw(const vpn_domain_gw&) = delete;
    vpn_domain_gw& operator=(const vpn_domain_gw&) = delete;

    // A frame from the domain's adapter.
    void on_tap_frame(uint8_t* frame, uint32_t len);
    // An IPv4 packet of the network from the peer of record `p`.
    void on_peer_frame(vpn_peer* p, const uint8_t* packet, uint32_t len, uint8_t link_code);
    // An Ethernet frame of IPv4 onto the LAN towards `next_hop` (host
    // order); `frame` gets the next hop's MAC as its destination.
    void send_lan(uint8_t* frame, uint32_t len, uint32_t next_hop);
    // The gateway's LAN address, mask and default gateway, from the bridge
    // that holds its adapter, written to the domain.
    void update_lan_info();
    // An ARP frame from the adapter (answered in place).
    void on_arp(nethdr& h);
    // The gateway's adapter opened: probe its own LAN address, coming up at
    // the answer or after Vpn.UpTimeout seconds.
    void start_probe();
    // The domain closes: the held frames and the ARP cache go.
    void release();

    // How the address services send onto the LAN.
    void net_send_frame(const uint8_t* frame, uint32_t len) override;
    void net_send_ip4(const uint8_t* frame, uint32_t len, uint32_t next_hop) override;
    void on_arp_resolved(uint32_t addr, const uint8_t mac[6]) override;
    void on_arp_failed(uint32_t addr) override;

    // A gateway's LAN next hops; while the domain is open.
    std::unique_ptr<arp_cache> arp;
    // When the set-up probe began, loop milliseconds.
    int64_t probe_start_ms = 0;
    // Frames held for a next hop under resolution: so many per next hop and
    // in all; further ones are dropped.
    static constexpr size_t held_per_hop_max = 64;
    static constexpr size_t held_max = 1024;
    size_t held_frames() const { return held_count_; }

private:
    void lan_to_members(const nethdr& h, uint8_t link_code);
    void member_to_gateway(const nethdr& h, uint8_t link_code);
    void end_probe();
    bool probe_lookup();

    vpn_domain& d_;
    std::map<uint32_t, std::deque<std::vector<uint8_t>>> held_;
    size_t held_count_ = 0;
    // A frame of the address services on its way to the LAN.
    std::array<uint8_t, 1514> lan_frame_{};
};
