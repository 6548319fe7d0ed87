// The frame paths of a gateway network's domain, on the gateway and on a
// member, and the gateway's LAN services that they need: its LAN address
// from the bridge that holds its adapter, its ARP probe when it comes up,
// proxy ARP for its members, and the frames held while a LAN next hop is
// being resolved.
//
// Between gateway and member the packets travel without their Ethernet
// header (payload 0x89). The gateway picks the member of a LAN frame by the
// last four bytes of the destination MAC, which are the last four of the
// member's MAC (the MAC that its proxy ARP gave out); the member's packets
// get the member's MAC as their source on the LAN.
//
// The frame paths allocate nothing per frame; only frames held for an
// unresolved next hop are copied.

#include "client2/engine/vlan/vpn_domain_gw.h"

#include "client2/engine/vlan/vpn_domain.h"

#include "client2/engine/adapter/adapter_layer.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/transport/peer_transport.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "crypto/random.h"
#include "netlib2/arp_frame.h"
#include "netlib2/mac.h"
#include "netlib2/nethdr.h"
#include "netlib2/wire.h"

#include <cstring>

namespace {

constexpr uint32_t ip4_all_ones = 0xFFFFFFFF;
constexpr uint16_t port_dhcp_server = 67;
constexpr uint16_t port_dhcp_client = 68;
// A full packet of 1500 bytes plus the 14-byte header gives exactly eth_frame_max, 1514, which is
// also the size of lan_frame_.
constexpr uint32_t peer_packet_max = 1500;
constexpr uint32_t eth_header = 14;
constexpr uint32_t eth_frame_max = 1514;

bool ip4_multicast(uint32_t a) { return (a >> 28) == 0xE; }

// RFC 1112: 01:00:5E and the low 23 bits of the group.
void put_multicast_mac(uint8_t* at, uint32_t group)
{
    at[0] = 0x01, at[1] = 0x00, at[2] = 0x5E;
    at[3] = uint8_t(group >> 16) & 0x7F, at[4] = uint8_t(group >> 8), at[5] = uint8_t(group);
}

// The sender MAC of the gateway's probes: the roaming prefix and three
// random bytes, so that no LAN host's table keeps it for a real station.
void probe_mac(uint8_t mac[6])
{
    std::memcpy(mac, VPN_roam_oui.data(), 3);
    random_bytes(mac + 3, 3);
}

} // namespace

// ---- From the adapter.

void vpn_domain_gw::on_tap_frame(uint8_t* frame, uint32_t len)
{
    // Sorts a frame by its protocol: ARP ends in on_arp, a gateway's DHCP traffic stops here, and
    // other IPv4 goes on to lan_to_members or member_to_gateway. Everything else is dropped. The
    // pointers in `h` point into `frame`, so later steps rewrite the caller's buffer in place.
    nethdr h;
    const netbuf org{frame, frame + len};
    if (!netlib_parse_frame(&org, &h, 0))
        return;
    const uint16_t net = h.mask & NETHDR_net_bits;
    if (net == NETHDR_arp) {
        if (d_.gateway) {
            if (!h.l3 || size_t(h.l3_end - h.l3) < arp_packet_len)
                return;
            arp_packet a;
            arp_read(h.l3, &a);
            if (!arp_is_ip4_ether(a))
                return;
            // The cache and the address pool must see the packet before on_arp does, because
            // on_arp turns a request into its reply in the same bytes.
            if (arp)
                arp->on_arp(a);
            if (ip_pool* pool = d_.ipmgr())
                pool->on_frame(h);
        }
        on_arp(h);
        return;
    }
    // The UDP source port is at offset 0 and the destination port at offset 2. On a gateway, 67 to
    // 68 is a server's answer and goes to the pool, while 68 to 67 is a client's request and is
    // dropped. Neither reaches a member.
    const bool udp = (h.mask & NETHDR_trans_bits) == NETHDR_udp && h.l4;
    if (d_.gateway) {
        // The LAN's DHCP traffic is the address source's own; the members
        // ask their gateway over the tunnel.
        if (udp && wire_get16(h.l4) == port_dhcp_server && wire_get16(h.l4 + 2) == port_dhcp_client) {
            if (ip_pool* pool = d_.ipmgr())
                pool->on_frame(h);
            return;
        }
        if (udp && wire_get16(h.l4) == port_dhcp_client && wire_get16(h.l4 + 2) == port_dhcp_server)
            return;
    } else if (std::memcmp(h.l2 + 6, d_.mac_.data(), 6) != 0 && d_.frame_log_ok(drop_reason::eth_src)) {
        // A foreign source MAC is only logged, and the frame still goes on. What is enforced for a
        // member is the IPv4 source, in member_to_gateway.
        log_printf("vpn: << wrong eth.src, %s vs %s\n", mac_to_text(h.l2 + 6).c_str(),
                   mac_to_text(d_.mac_.data()).c_str());
    }
    if (net != NETHDR_ip4)
        return;
    const auto link_code = static_cast<uint8_t>(h.mask & NETHDR_link_bits);
    if (d_.gateway)
        lan_to_members(h, link_code);
    else
        member_to_gateway(h, link_code);
}

// Sends one LAN packet to the member that its destination MAC names, or to each member that is up
// when it is a broadcast or multicast. Both cases run through the same loop over a range of
// by_cfg_mac, which holds a single entry for a unicast packet.
void vpn_domain_gw::lan_to_members(const nethdr& h, uint8_t link_code)
{
    const uint8_t* ip = h.l3;
    const uint32_t src = wire_get32(ip + 12);
    const uint32_t dst = wire_get32(ip + 16);
    const bool bcast = dst == d_.broadcast || dst == ip4_all_ones || ip4_multicast(dst);
    auto first = d_.by_cfg_mac.begin(), last = d_.by_cfg_mac.end();
    if (!bcast) {
        // The key is bytes 2 to 5 of the destination MAC: a frame to 7a:79:0a:00:00:05 looks up
        // 0x0A000005. An unknown key means that the frame is for some other LAN host, and it is
        // dropped without a log line.
        first = d_.by_cfg_mac.find(wire_get32(h.l2 + 2));
        if (first == last)
            return;
        last = std::next(first);
    }
    // The length comes from the IP header and not from the frame, so Ethernet padding stays
    // behind: a 40-byte packet in a 60-byte frame has 46 bytes after the Ethernet header, and 40
    // are sent.
    const uint32_t plen = wire_get16(ip + 2);
    // A running UDP probe test catches its own datagrams here.
    if ((h.mask & NETHDR_trans_bits) == NETHDR_udp && h.l4
        && d_.ctx_.tun.remote_test_claims(src, wire_get16(h.l4), ip, plen))
        return;
    // Cleared before the loop and tested after each send. A send may end in the domain's tables
    // changing, and then `it` and `last` can no longer be relied on, so the loop stops; members
    // not yet reached miss that broadcast.
    d_.tables_changed = false;
    for (auto it = first; it != last;) {
        vpn_peer* p = (it++)->second;
        const vpn_peer_cfg& c = p->cfg;
        if (!c.l3_ip4_up)
            continue;
        // The MAC chose the member, but the address must be the member's as well, unless
        // remote_fwd4 lets members forward for others. Returning loses nobody, since a unicast
        // packet has only this one candidate.
        if (!bcast && !d_.cfg.remote_fwd4 && dst != c.ip4) {
            if (c.log_ip4 && d_.frame_log_ok(drop_reason::ip4_dst))
                log_printf("vpn: << wrong ip4.dst, %s vs %s\n", ip4_to_text(dst).c_str(), ip4_to_text(c.ip4).c_str());
            return;
        }
        if (c.log_ip4)
            log_printf("vpn: << ip4, %s %s, %s %s, %d, %d via %s\n", mac_to_text(h.l2 + 6).c_str(),
                       mac_to_text(h.l2).c_str(), ip4_to_text(src).c_str(), ip4_to_text(dst).c_str(), ip[9],
                       static_cast<int>(plen), ip4_to_text(c.ip4).c_str());
        if (p->cb)
            p->cb->send_gw_frame(ip, plen, link_code, bcast);
        if (d_.tables_changed)
            return;
    }
}

// Sends the system's own packet to the one gateway peer, after checking its source and translating
// its addresses back into the gateway's numbering.
void vpn_domain_gw::member_to_gateway(const nethdr& h, uint8_t link_code)
{
    uint8_t* ip = h.l3;
    // DHCP requests are handed over before the gateway is looked for, so they reach dhcp_server
    // even while the domain has no peer.
    if ((h.mask & NETHDR_trans_bits) == NETHDR_udp && h.l4 && wire_get16(h.l4 + 2) == port_dhcp_server) {
        d_.dhcp_server(h);
        return;
    }
    // A member's domain holds its gateway and nobody else; without it (the
    // tunnel is being rebuilt) the system's frames have nowhere to go.
    if (d_.by_ip4.size() != 1) {
        if (d_.frame_log_ok(drop_reason::gw))
            log_printf("vpn: ip4, %zu gateways in the domain, discard packet\n", d_.by_ip4.size());
        return;
    }
    vpn_peer* gw = d_.by_ip4.begin()->second;
    const vpn_peer_cfg& c = gw->cfg;
    if (!c.l3_ip4_up) {
        if (d_.frame_log_ok(drop_reason::gw))
            log_printf("vpn: ip4, ?? l3_ip4_up: 0 at %s\n", ip4_to_text(d_.by_ip4.begin()->first).c_str());
        return;
    }
    const uint32_t src = wire_get32(ip + 12);
    const uint32_t dst = wire_get32(ip + 16);
    // Decided before the translation below, because d_.broadcast is in the local numbering and
    // would not match a translated destination.
    const bool bcast = dst == d_.broadcast || dst == ip4_all_ones || ip4_multicast(dst);
    // d_.addr is the address after nat_resolve, the one this computer uses, so this test too has
    // to come before nat_tap_to_peer.
    if (src != d_.addr && !d_.cfg.local_fwd4) {
        if (c.log_ip4 && d_.frame_log_ok(drop_reason::ip4_src))
            log_printf("vpn: << wrong ip4.src, %s vs %s\n", ip4_to_text(src).c_str(), ip4_to_text(d_.addr).c_str());
        return;
    }
    const uint32_t plen = wire_get16(ip + 2);
    if (c.log_ip4)
        log_printf("vpn: << ip4, %s %s, %s %s, %d, %d via %s\n", mac_to_text(h.l2 + 6).c_str(),
                   mac_to_text(h.l2).c_str(), ip4_to_text(src).c_str(), ip4_to_text(dst).c_str(), ip[9],
                   static_cast<int>(plen), ip4_to_text(c.ip4).c_str());
    // A running UDP probe test catches its own datagrams here.
    if ((h.mask & NETHDR_trans_bits) == NETHDR_udp && h.l4
        && d_.ctx_.tun.remote_test_claims(src, wire_get16(h.l4), ip, plen))
        return;
    d_.nat_tap_to_peer(h, false, 0);
    if (gw->cb)
        gw->cb->send_gw_frame(ip, plen, link_code, bcast);
}

// ---- From a peer.

void vpn_domain_gw::on_peer_frame(vpn_peer* p, const uint8_t* packet, uint32_t len, uint8_t link_code)
{
    // Rebuilds an Ethernet frame around a peer's bare IPv4 packet. The gateway checks the source
    // and sends towards a LAN next hop; a member translates first, then checks the destination and
    // writes to its own adapter.
    if (!ASSERT(p && p->domain == &d_))
        return;
    const vpn_peer_cfg& c = p->cfg;
    if (!d_.cfg.roaming || !c.l3_ip4_up || p->l3_conflict)
        return;
    // Has to stand before the copy: it limits what is written to out_frame_ to 14 + 1500 bytes.
    if (len > peer_packet_max) {
        if (d_.frame_log_ok(drop_reason::too_long))
            log_printf("vpn: >> %u bytes from %s, too long\n", len, p->cb ? p->cb->name().c_str() : "?");
        return;
    }
    uint8_t* frame = d_.out_frame_.data();
    // The packet is copied 14 bytes into the buffer, which leaves room to put the Ethernet header
    // in front without moving it. The copy also gives the translation bytes that it may change, as
    // `packet` is const.
    uint8_t* pkt = frame + eth_header;
    std::memcpy(pkt, packet, len);
    nethdr h;
    // This buffer starts at the IP header, with no Ethernet header to read the type from, so the
    // type 0x0800 is passed in.
    const netbuf org{pkt, pkt + len};
    if (!netlib_parse_frame(&org, &h, 0x0800) || (h.mask & NETHDR_net_bits) != NETHDR_ip4) {
        if (d_.frame_log_ok(drop_reason::malformed))
            log_printf("vpn: >> malformed ip4 packet from %s\n", p->cb ? p->cb->name().c_str() : "?");
        return;
    }
    const uint32_t src = wire_get32(pkt + 12);
    if (d_.gateway) {
        if (!d_.cfg.remote_fwd4 && src != c.ip4) {
            if (c.log_ip4 && d_.frame_log_ok(drop_reason::ip4_src))
                log_printf("vpn: >> wrong ip4.src, %s vs %s\n", ip4_to_text(src).c_str(), ip4_to_text(c.ip4).c_str());
            return;
        }
    } else {
        // Must run before `dst` is read: d_.addr and d_.broadcast are in the local numbering,
        // while the packet arrives in the gateway's.
        d_.nat_peer_to_tap(h, false, 0);
    }
    const uint32_t dst = wire_get32(pkt + 16);
    const bool bcast = dst == d_.broadcast || dst == ip4_all_ones;
    const bool mcast = ip4_multicast(dst);
    if (!d_.gateway && !bcast && !mcast && !d_.cfg.local_fwd4 && dst != d_.addr) {
        if (c.log_ip4 && d_.frame_log_ok(drop_reason::ip4_dst))
            log_printf("vpn: >> wrong ip4.dst, %s vs %s\n", ip4_to_text(dst).c_str(), ip4_to_text(d_.addr).c_str());
        return;
    }
    if (link_code != NETHDR_eth2 || len + eth_header > eth_frame_max)
        return;

    wire_put16(frame + 12, 0x0800);
    if (d_.gateway) {
        std::memcpy(frame + 6, c.mac.data(), 6);
    } else {
        frame[6] = 0x7a, frame[7] = 0x79;
        wire_put32(frame + 8, c.ip4);
    }
    if (bcast) {
        std::memset(frame, 0xFF, 6);
    } else if (mcast) {
        put_multicast_mac(frame, dst);
    } else if (d_.gateway) {
        const uint32_t hop = (dst & d_.mask) == d_.network ? dst : d_.router;
        if (hop)
            send_lan(frame, len + eth_header, hop);
        return;
    } else {
        std::memcpy(frame, d_.mac_.data(), 6);
    }
    if (c.log_ip4)
        log_printf("vpn: >> ip4, %s %s, %s %s, %d via %s\n", mac_to_text(frame + 6).c_str(),
                   mac_to_text(frame).c_str(), ip4_to_text(wire_get32(pkt + 12)).c_str(), ip4_to_text(dst).c_str(),
                   pkt[9], ip4_to_text(c.ip4).c_str());
    // Reached on a gateway only for broadcast and multicast, whose MAC follows from the address,
    // so no ARP lookup is needed.
    d_.tap_->write(frame, len + eth_header);
}

// ---- Onto the LAN.

void vpn_domain_gw::send_lan(uint8_t* frame, uint32_t len, uint32_t next_hop)
{
    // Ends in one of three ways: the next hop's MAC is known and the frame is written, a request
    // is pending and a copy is held, or the frame is dropped. Held frames leave through
    // on_arp_resolved or on_arp_failed.
    if (!ASSERT(len >= eth_header && wire_get16(frame + 12) == 0x0800))
        return;
    // Here the destination MAC goes out as the caller set it.
    if (next_hop == ip4_all_ones || ip4_multicast(next_hop)) {
        d_.tap_->write(frame, len);
        return;
    }
    if (!arp)
        return;
    bool pending = false;
    const uint32_t sender = len >= eth_header + 20 ? wire_get32(frame + eth_header + 12) : 0;
    // On a hit, lookup writes the next hop's MAC to the first six bytes of `frame`, which is then
    // complete. The frame's own source address and MAC go along as the sender; the address is 0 if
    // the frame is too short for an IP header.
    if (arp->lookup(next_hop, frame, sender, frame + 6, &pending)) {
        d_.tap_->write(frame, len);
        return;
    }
    if (!pending) {
        if (d_.frame_log_ok(drop_reason::gw))
            log_printf("vpn: l3, no mac for %s, discard packet\n", ip4_to_text(next_hop).c_str());
        return;
    }
    std::deque<std::vector<uint8_t>>& q = held_[next_hop];
    // With 64 frames per next hop and 1024 in all, 16 unanswered next hops with full queues use up
    // the whole allowance. The newest frame is the one dropped.
    if (q.size() >= held_per_hop_max || held_count_ >= held_max) {
        if (d_.frame_log_ok(drop_reason::gw_held))
            log_printf("vpn: l3, %zu frames wait for %s already, discard packet\n", q.size(),
                       ip4_to_text(next_hop).c_str());
        return;
    }
    // A copy is needed because the callers' buffers, out_frame_ and lan_frame_, are reused for the
    // next frame. Its destination MAC is filled in later.
    q.emplace_back(frame, frame + len);
    held_count_++;
}

void vpn_domain_gw::net_send_frame(const uint8_t* frame, uint32_t len)
{
    // Setting up is allowed here, unlike in net_send_ip4, because the ARP probe runs in that
    // state.
    if (!ASSERT(d_.state == VPN_up || d_.state == VPN_setting_up))
        return;
    d_.tap_->write(frame, len);
}

void vpn_domain_gw::net_send_ip4(const uint8_t* frame, uint32_t len, uint32_t next_hop)
{
    if (!ASSERT(d_.state == VPN_up) || !ASSERT(len <= lan_frame_.size()))
        return;
    // send_lan writes the destination MAC into the frame, so a const frame has to be copied first;
    // the check above keeps it within lan_frame_.
    std::memcpy(lan_frame_.data(), frame, len);
    send_lan(lan_frame_.data(), len, next_hop);
}

// ---- ARP results and the set-up probe.

void vpn_domain_gw::on_arp_resolved(uint32_t a, const uint8_t mac[6])
{
    if (d_.state == VPN_setting_up)
        end_probe();
    auto it = held_.find(a);
    if (it == held_.end())
        return;
    // Taken out first: a write may end in the domain closing.
    std::deque<std::vector<uint8_t>> q = std::move(it->second);
    held_.erase(it);
    // Taken off before the writes as well: if one of them led to release(), which sets the count
    // to zero, a later subtraction would wrap the unsigned count.
    held_count_ -= q.size();
    for (std::vector<uint8_t>& f : q) {
        std::memcpy(f.data(), mac, 6);
        d_.tap_->write(f.data(), static_cast<uint32_t>(f.size()));
    }
}

void vpn_domain_gw::on_arp_failed(uint32_t a)
{
    if (d_.state == VPN_setting_up) {
        // A failed probe is repeated until the time is up, and then the domain comes up without an
        // answer. With up_timeout 10, a failure after 9000 ms asks again and one after 10001 ms
        // ends the probe.
        const int64_t waited = d_.loop().now_ms64() - probe_start_ms;
        if (waited > int64_t(d_.ctx_.cfg.up_timeout) * 1000 || !probe_lookup())
            end_probe();
    }
    auto it = held_.find(a);
    if (it == held_.end())
        return;
    held_count_ -= it->second.size();
    held_.erase(it);
}

bool vpn_domain_gw::probe_lookup()
{
    // Returns true only when a request is now under way and a callback will follow. An address
    // already known, or a lookup that is not pending, gives false, and the caller ends the probe.
    // The sender address is 0, the sender MAC is new each time, and the MAC found is not used.
    uint8_t sender[6];
    probe_mac(sender);
    uint8_t mac[6];
    bool pending = false;
    return !arp->lookup(d_.addr, mac, 0, sender, &pending) && pending;
}

void vpn_domain_gw::start_probe()
{
    update_lan_info();
    if (!arp) {
        arp = std::make_unique<arp_cache>(this, this, d_.ctx_.cfg, d_.loop());
        log_printf("vpn: arp cache created for [%s] domain\n", d_.name.c_str());
    }
    // The state is set before the lookup because net_send_frame refuses frames in earlier states,
    // and the ARP callbacks act on the probe only in this one.
    d_.set_state(VPN_setting_up);
    arp->probing = true;
    if (probe_lookup()) {
        probe_start_ms = d_.loop().now_ms64();
        return;
    }
    end_probe();
}

void vpn_domain_gw::end_probe()
{
    if (arp)
        arp->probing = false;
    // Set before on_up is called, so that the callback finds the domain up and net_send_ip4
    // accepts its packets.
    d_.set_state(VPN_up);
    if (d_.cb)
        d_.cb->on_up(&d_, true);
}

void vpn_domain_gw::release()
{
    held_.clear();
    held_count_ = 0;
    if (arp) {
        arp.reset();
        log_printf("vpn: domain [%s] - arp cache cleared\n", d_.name.c_str());
    }
}

// ---- The gateway's LAN.

void vpn_domain_gw::update_lan_info()
{
    // Goes from the adapter's name to its bridge, then to the IPv4 adapter with the bridge's name.
    // If a step finds nothing, the domain keeps its earlier values.
    if (!d_.roaming || !d_.gateway || d_.state < VPN_opening)
        return;
    std::string conn = d_.tap_->name();
    std::vector<netdev_info> devs;
    d_.ctx_.adp.netdev_list(devs);
    size_t i = 0;
    while (i < devs.size() && devs[i].name != conn)
        i++;
    if (!ASSERT(i < devs.size()))
        return;
    if (ASSERT(!devs[i].bridge.empty()))
        conn = devs[i].bridge;
    std::vector<ip4_adapter> adapters;
    if (!d_.ctx_.adp.list_ip4_adapters(adapters))
        return;
    for (const ip4_adapter& a : adapters) {
        if (a.name != conn)
            continue;
        d_.addr = a.address;
        d_.mask = a.mask;
        d_.router = a.gateway;
        d_.network = d_.addr & d_.mask;
        d_.broadcast = ~d_.mask | d_.network;
        log_printf("vpn: gateway [%s] %s/%s (%s)\n", conn.c_str(), ip4_to_text(d_.addr).c_str(),
                   ip4_to_text(d_.mask).c_str(), ip4_to_text(d_.router).c_str());
        return;
    }
}

// ---- ARP on the adapter.

void vpn_domain_gw::on_arp(nethdr& h)
{
    if (!d_.gateway) {
        arp_packet a;
        if (!d_.arp_request_from_adapter(h, a))
            return;
        const uint32_t t = a.tpa;
        const uint32_t n = d_.nat_header.base;
        const uint32_t m = d_.nat_header.mask;
        // nat_resolve leaves the base at 0 when there is no lease; with a mask of 0 the test below
        // would then claim every address.
        if (n == 0)
            return;
        bool ours = (t & m) == n;
        for (const auto& [snet, smask] : d_.cfg.subnets)
            ours = ours || (t & smask) == snet;
        // Only addresses of the virtual network and its routed subnets, both in local numbering,
        // are answered. Others get a log line, except 169.254.x.x, the link-local range (0xA9FE).
        if (ours)
            d_.arp_answer(h, a, t);
        else if ((t >> 16) != 0xA9FE)
            log_printf("vpn: arp, ?? tia: %s\n", ip4_to_text(t).c_str());
        return;
    }
    // Proxy ARP: LAN hosts asking for a member's address.
    if (!h.l2 || !h.l3 || size_t(h.l3_end - h.l3) < arp_packet_len)
        return;
    arp_packet a;
    arp_read(h.l3, &a);
    if (a.op != ARP_request)
        return;
    const uint32_t t = a.tpa;
    auto it = d_.by_ip4.find(t);
    if (it == d_.by_ip4.end())
        return;
    const vpn_peer& p = *it->second;
    // on_peer_frame refuses a member's packets under the same two conditions, so the LAN is not
    // told to send to it either.
    if (p.l3_conflict || !p.cfg.l3_ip4_up) {
        log_printf("vpn: arp, ?? l3_conflict: %d, l3_ip4_up: %d at %s\n", p.l3_conflict ? 1 : 0,
                   p.cfg.l3_ip4_up ? 1 : 0, ip4_to_text(t).c_str());
        return;
    }
    const bool arp_log = d_.ctx_.cfg.arp_log;
    if (arp_log)
        log_printf("vpn: who-has %s tell %s at %s\n", ip4_to_text(t).c_str(), ip4_to_text(a.spa).c_str(),
                   mac_to_text(a.sha).c_str());
    // A probe (sender 0.0.0.0) names no address to learn.
    if (arp && a.spa != 0)
        arp->learn(a.spa, a.sha);
    // The request becomes the reply in place, so the order counts: the asker's MAC and address
    // move to the target fields before the sender fields are overwritten, and `t` keeps the
    // address asked for. The member's MAC given here is what lan_to_members later finds the member
    // by.
    std::memcpy(a.tha, a.sha, 6);
    a.tpa = a.spa;
    a.spa = t;
    std::memcpy(a.sha, p.cfg.mac.data(), 6);
    a.op = ARP_reply;
    arp_write(&a, h.l3);
    std::memcpy(h.l2, a.tha, 6);
    std::memcpy(h.l2 + 6, p.cfg.mac.data(), 6);
    if (arp_log)
        log_printf("vpn: arp, here %s\n", mac_to_text(p.cfg.mac.data()).c_str());
    d_.tap_->write(h.org.p, static_cast<uint32_t>(h.org.e - h.org.p));
}
