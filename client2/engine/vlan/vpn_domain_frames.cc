// The frame paths of layer-3 and layer-2 domains: frames from the adapter
// to the peers and packets or frames from the peers to the adapter.
//
// A layer-3 domain carries IP packets: the operating system resolved the
// peer's address to 7A:79 followed by the peer's key address (the local
// ARP and neighbour answers say so), so the destination MAC names the
// peer, and the IP addresses are checked against what the domain and the
// peer may send unless the forwarding flags allow more. A layer-2 domain
// switches whole frames and learns which peer stands behind which MAC.
//
// This is the data path: each frame is parsed once, the packet handed to a
// peer is a view into the adapter's read buffer, and a peer's packet is
// copied once into the domain's own frame buffer. Nothing is allocated per
// frame; only learning a new MAC and the opted-in traffic log lines do.
//
// Handing a frame to a peer may change the domain's tables (the peer may be
// placed again meanwhile): every loop over several records clears
// tables_changed first and stops as soon as it is set, before it touches
// its iterators again.

#include "client2/engine/vlan/vpn_domain.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/vlan/vlan.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "netlib2/ip6.h"
#include "netlib2/mac.h"
#include "netlib2/nethdr.h"
#include "netlib2/wire.h"

#include <cstring>
#include <tuple>

namespace {

constexpr uint32_t ip4_all_ones = 0xFFFFFFFF;
constexpr uint32_t ip4_mdns = 0xE00000FB;  // 224.0.0.251
constexpr uint32_t ip4_llmnr = 0xE00000FC; // 224.0.0.252
constexpr uint8_t ip6_mdns[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfb};
constexpr uint8_t ip6_llmnr[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3};
constexpr uint16_t port_dhcp_server = 67;
// An IP packet from a peer fits a standard Ethernet frame.
constexpr uint32_t peer_packet_max = 1500;
constexpr uint32_t eth_header = 14;
constexpr uint32_t eth_frame_max = 1514;

bool ip4_multicast(uint32_t a) { return (a >> 28) == 0xE; }

bool ip6_link_local(const uint8_t* a)
{
    static constexpr uint8_t fe80[8] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0};
    return std::memcmp(a, fe80, 8) == 0;
}

// The peer's MAC on a layer-3 domain: 7A:79 and an IPv4 address.
void put_peer_mac(uint8_t* at, uint32_t ip4)
{
    at[0] = 0x7a;
    at[1] = 0x79;
    wire_put32(at + 2, ip4);
}

// The four bytes after 7A:79 of a layer-3 peer's MAC.
uint32_t mac_key(const uint8_t* mac) { return wire_get32(mac + 2); }

// How much of the buffer the IP packet itself covers: the network header
// to the end of its payload, without Ethernet padding.
uint32_t ip_packet_len(const nethdr& h)
{
    if ((h.mask & NETHDR_net_bits) == NETHDR_ip4)
        return wire_get16(h.l3 + 2);
    return 40 + uint32_t(wire_get16(h.l3 + 4));
}

} // namespace

bool vpn_domain::frame_log_ok(drop_reason r)
{
    return ctx_.vpn.drops_.allow(r, loop().now_ms());
}

void vpn_domain::l3_on_tap_frame(uint8_t* frame, uint32_t len)
{
    nethdr h;
    const netbuf org{frame, frame + len};
    if (!netlib_parse_frame(&org, &h, 0))
        return;
    const uint16_t kind = h.mask & (NETHDR_link_bits | NETHDR_net_bits);
    if (kind == (NETHDR_eth2 | NETHDR_arp)) {
        l3_on_arp(h);
        return;
    }
    if (std::memcmp(h.l2 + 6, mac_.data(), 6) != 0 && frame_log_ok(drop_reason::eth_src))
        log_printf("vpn: << wrong eth.src, %s vs %s\n",
                   mac_to_text(h.l2 + 6).c_str(), mac_to_text(mac_.data()).c_str());
    const auto link_code = static_cast<uint8_t>(h.mask & NETHDR_link_bits);

    if ((h.mask & NETHDR_net_bits) != NETHDR_ip4) {
        if (kind != (NETHDR_eth2 | NETHDR_ip6) || !ip6_on)
            return;
        if ((h.mask & NETHDR_trans_bits) == NETHDR_icmp && l3_on_icmp6(h))
            return;
        const uint8_t* ip = h.l3;
        const uint8_t* src = ip + 8;
        const uint8_t* dst = ip + 24;
        const bool unicast = dst[0] < 0xFF;
        auto first = by_ip4.begin(), last = by_ip4.end();
        if (unicast) {
            std::tie(first, last) = by_ip4.equal_range(mac_key(h.l2));
            if (first == last)
                return;
        }
        const uint32_t plen = ip_packet_len(h);
        tables_changed = false;
        for (auto it = first; it != last;) {
            vpn_peer* p = (it++)->second;
            const vpn_peer_cfg& c = p->cfg;
            if (!c.l3_ip6_up)
                continue;
            if (!cfg.local_fwd6 && std::memcmp(src, addr6.data(), 16) != 0 && !ip6_link_local(src)) {
                if (c.log_ip6 && frame_log_ok(drop_reason::ip6_src))
                    log_printf("vpn: << wrong ip6.src, %s vs %s\n",
                               ip6_to_text(src).c_str(), ip6_to_text(addr6.data()).c_str());
                continue;
            }
            if (unicast && !cfg.remote_fwd6 && std::memcmp(dst, c.ip6.data(), 16) != 0) {
                if (c.log_ip6 && frame_log_ok(drop_reason::ip6_dst))
                    log_printf("vpn: << wrong ip6.dst, %s vs %s\n",
                               ip6_to_text(dst).c_str(), ip6_to_text(c.ip6.data()).c_str());
                continue;
            }
            if (c.log_ip6)
                log_printf("vpn: << ip6, %s %s, %s %s, %d, %d via %s\n", mac_to_text(h.l2 + 6).c_str(),
                           mac_to_text(h.l2).c_str(), ip6_to_text(src).c_str(), ip6_to_text(dst).c_str(), ip[6],
                           static_cast<int>(plen), ip6_to_text(c.ip6.data()).c_str());
            if (p->cb)
                p->cb->send_ip_packet(ip, plen, link_code, 2, !unicast);
            if (tables_changed)
                return;
        }
        return;
    }

    if (!ip4_on)
        return;
    if ((h.mask & NETHDR_trans_bits) == NETHDR_udp && h.l4 && wire_get16(h.l4 + 2) == port_dhcp_server) {
        dhcp_server(h);
        return;
    }
    uint8_t* ip = h.l3;
    const uint32_t src = wire_get32(ip + 12);
    uint32_t dst = wire_get32(ip + 16);
    bool broadcast = false;
    bool unicast = false;
    uint32_t key = 0;
    auto first = by_ip4.begin(), last = by_ip4.end();
    if (dst == this->broadcast || dst == ip4_all_ones) {
        broadcast = true;
    } else if (!ip4_multicast(dst)) {
        unicast = true;
        key = mac_key(h.l2);
        std::tie(first, last) = by_ip4.equal_range(key);
        if (first == last)
            return;
        const vpn_peer_cfg& c = first->second->cfg;
        if (c.ip4_alias) {
            // The system talks to the alias; the peer knows only its own
            // address.
            if (!ASSERT(c.ip4_alias == key))
                return;
            nat_tap_to_peer(h, true, c.ip4);
            key = c.ip4;
            dst = wire_get32(ip + 16);
        }
    }
    const uint32_t plen = ip_packet_len(h);
    // A running UDP probe test catches its own datagrams here.
    if ((h.mask & NETHDR_trans_bits) == NETHDR_udp && h.l4
        && ctx_.tun.tests().remote_test_claims(src, wire_get16(h.l4), ip, plen))
        return;
    tables_changed = false;
    for (auto it = first; it != last;) {
        vpn_peer* p = (it++)->second;
        const vpn_peer_cfg& c = p->cfg;
        if (!c.l3_ip4_up)
            continue;
        if (!cfg.local_fwd4 && src != addr) {
            if (c.log_ip4 && frame_log_ok(drop_reason::ip4_src))
                log_printf("vpn: << wrong ip4.src, %s vs %s\n", ip4_to_text(src).c_str(), ip4_to_text(addr).c_str());
            continue;
        }
        if (unicast && !cfg.remote_fwd4 && dst != key) {
            if (c.log_ip4 && frame_log_ok(drop_reason::ip4_dst))
                log_printf("vpn: << wrong ip4.dst, %s vs %s\n", ip4_to_text(dst).c_str(), ip4_to_text(key).c_str());
            continue;
        }
        if (c.log_ip4)
            log_printf("vpn: << ip4, %s %s, %s %s, %d, %d via %s\n", mac_to_text(h.l2 + 6).c_str(),
                       mac_to_text(h.l2).c_str(), ip4_to_text(src).c_str(), ip4_to_text(dst).c_str(), ip[9],
                       static_cast<int>(plen), ip4_to_text(c.ip4).c_str());
        if (p->cb)
            p->cb->send_ip_packet(ip, plen, link_code, 0, broadcast);
        if (tables_changed)
            return;
    }
}

void vpn_domain::on_peer_frame(vpn_peer* p, const uint8_t* packet, uint32_t len, uint8_t link_code,
                               uint8_t net_code)
{
    if (!ASSERT(p && p->domain == this))
        return;
    if (cfg.roaming || cfg.l2 || p->l3_conflict)
        return;
    if (len > peer_packet_max) {
        if (frame_log_ok(drop_reason::too_long))
            log_printf("vpn: >> %u bytes from %s, too long\n", len, p->cb ? p->cb->name().c_str() : "?");
        return;
    }
    const vpn_peer_cfg& c = p->cfg;
    uint8_t* frame = out_frame_.data();
    uint8_t* pkt = frame + eth_header;
    nethdr h;
    const netbuf org{pkt, pkt + len};

    if (net_code == 0) {
        if (!ip4_on || !c.l3_ip4_up)
            return;
        std::memcpy(pkt, packet, len);
        if (!netlib_parse_frame(&org, &h, 0x0800) || (h.mask & NETHDR_net_bits) != NETHDR_ip4) {
            if (frame_log_ok(drop_reason::malformed))
                log_printf("vpn: >> malformed ip4 packet from %s\n", p->cb ? p->cb->name().c_str() : "?");
            return;
        }
        const uint32_t src = wire_get32(pkt + 12);
        const uint32_t dst = wire_get32(pkt + 16);
        if (!cfg.remote_fwd4 && src != c.ip4) {
            if (c.log_ip4 && frame_log_ok(drop_reason::ip4_src))
                log_printf("vpn: >> wrong ip4.src, %s vs %s\n", ip4_to_text(src).c_str(), ip4_to_text(c.ip4).c_str());
            return;
        }
        const bool broadcast = dst == this->broadcast || dst == ip4_all_ones;
        const bool multicast = ip4_multicast(dst);
        if (!broadcast && !multicast && !cfg.local_fwd4 && dst != addr) {
            if (c.log_ip4 && frame_log_ok(drop_reason::ip4_dst))
                log_printf("vpn: >> wrong ip4.dst, %s vs %s\n", ip4_to_text(dst).c_str(), ip4_to_text(addr).c_str());
            return;
        }
        if ((dst == ip4_mdns || dst == ip4_llmnr) && name_answer(p, h, link_code))
            return;
        if (src == c.ip4 && c.ip4_alias)
            nat_peer_to_tap(h, true, c.ip4_alias);
        if (link_code != NETHDR_eth2 || len + eth_header > eth_frame_max)
            return;
        if (broadcast) {
            std::memset(frame, 0xFF, 6);
        } else if (multicast) {
            // RFC 1112: 01:00:5E and the low 23 bits of the group.
            frame[0] = 0x01, frame[1] = 0x00, frame[2] = 0x5E;
            frame[3] = pkt[17] & 0x7F, frame[4] = pkt[18], frame[5] = pkt[19];
        } else {
            std::memcpy(frame, mac_.data(), 6);
        }
        put_peer_mac(frame + 6, c.ip4);
        wire_put16(frame + 12, 0x0800);
        if (c.log_ip4)
            log_printf("vpn: >> ip4, %s %s, %s %s, %d via %s\n", mac_to_text(frame + 6).c_str(),
                       mac_to_text(frame).c_str(), ip4_to_text(wire_get32(pkt + 12)).c_str(),
                       ip4_to_text(dst).c_str(), pkt[9], ip4_to_text(c.ip4).c_str());
        tap_->write(frame, len + eth_header);
        return;
    }

    if (net_code != 2 || !ip6_on || !c.l3_ip6_up)
        return;
    std::memcpy(pkt, packet, len);
    if (!netlib_parse_frame(&org, &h, 0x86DD) || (h.mask & NETHDR_net_bits) != NETHDR_ip6) {
        if (frame_log_ok(drop_reason::malformed))
            log_printf("vpn: >> malformed ip6 packet from %s\n", p->cb ? p->cb->name().c_str() : "?");
        return;
    }
    const uint8_t* src = pkt + 8;
    const uint8_t* dst = pkt + 24;
    if (!cfg.remote_fwd6 && std::memcmp(src, c.ip6.data(), 16) != 0 && !ip6_link_local(src)) {
        if (c.log_ip6 && frame_log_ok(drop_reason::ip6_src))
            log_printf("vpn: >> wrong ip6.src, %s vs %s\n",
                       ip6_to_text(src).c_str(), ip6_to_text(c.ip6.data()).c_str());
        return;
    }
    const bool multicast = dst[0] == 0xFF;
    if (!multicast && !cfg.local_fwd6 && std::memcmp(dst, addr6.data(), 16) != 0) {
        if (c.log_ip6 && frame_log_ok(drop_reason::ip6_dst))
            log_printf("vpn: >> wrong ip6.dst, %s vs %s\n",
                       ip6_to_text(dst).c_str(), ip6_to_text(addr6.data()).c_str());
        return;
    }
    if (multicast && (std::memcmp(dst, ip6_mdns, 16) == 0 || std::memcmp(dst, ip6_llmnr, 16) == 0) &&
        name_answer(p, h, link_code))
        return;
    if (link_code != NETHDR_eth2 || len + eth_header > eth_frame_max)
        return;
    if (multicast) {
        frame[0] = 0x33, frame[1] = 0x33;
        std::memcpy(frame + 2, dst + 12, 4);
    } else {
        std::memcpy(frame, mac_.data(), 6);
    }
    put_peer_mac(frame + 6, wire_get32(c.ip6.data() + 12));
    wire_put16(frame + 12, 0x86DD);
    if (c.log_ip6)
        log_printf("vpn: >> ip6, %s %s, %s %s, %d via %s\n", mac_to_text(frame + 6).c_str(), mac_to_text(frame).c_str(),
                   ip6_to_text(src).c_str(), ip6_to_text(dst).c_str(), pkt[6], ip6_to_text(c.ip6.data()).c_str());
    tap_->write(frame, len + eth_header);
}

void vpn_domain::l2_flood(const uint8_t* frame, uint32_t len)
{
    tables_changed = false;
    for (auto it = by_ip4.begin(); it != by_ip4.end();) {
        vpn_peer* p = (it++)->second;
        if (p->cb)
            p->cb->send_eth_frame(frame, len);
        if (tables_changed)
            return;
    }
}

void vpn_domain::l2_on_tap_frame(uint8_t* frame, uint32_t len)
{
    if (len < eth_header || len > eth_frame_max) {
        if (frame_log_ok(drop_reason::l2_size))
            log_printf("vpn: << l2, %u bytes from the adapter, dropped\n", len);
        return;
    }
    nethdr h;
    const netbuf org{frame, frame + len};
    if (!netlib_parse_frame(&org, &h, 0))
        return;
    // Broadcast and multicast MACs have the group bit set.
    if (frame[0] & 1) {
        l2_flood(frame, len);
        return;
    }
    mac_addr dst;
    std::memcpy(dst.data(), frame, 6);
    auto [first, last] = by_mac.equal_range(dst);
    if (first == last) {
        l2_flood(frame, len);
        return;
    }
    tables_changed = false;
    for (auto it = first; it != last;) {
        vpn_peer* p = (it++)->second;
        if (p->cb)
            p->cb->send_eth_frame(frame, len);
        if (tables_changed)
            return;
    }
}

void vpn_domain::l2_on_peer_frame(vpn_peer* p, const uint8_t* frame, uint32_t len)
{
    if (!ASSERT(p && p->domain == this))
        return;
    if (!cfg.l2 || cfg.roaming || !p->cfg.eth_mode)
        return;
    if (len < eth_header || len > eth_frame_max) {
        if (frame_log_ok(drop_reason::l2_size))
            log_printf("vpn: >> l2, %u bytes from %s, dropped\n", len, p->cb ? p->cb->name().c_str() : "?");
        return;
    }
    nethdr h;
    // The parse only reads.
    const netbuf org{const_cast<uint8_t*>(frame), const_cast<uint8_t*>(frame) + len};
    if (!netlib_parse_frame(&org, &h, 0))
        return;
    const uint8_t* src = frame + 6;
    if (!(src[0] & 1)) {
        mac_addr mac;
        std::memcpy(mac.data(), src, 6);
        if (p->macs.count(mac) == 0) {
            // Without a bound a peer could fill the tables with made-up
            // source MACs; past it the frames still arrive, and frames to
            // the MACs not learned reach every peer.
            if (p->macs.size() < l2_macs_max) {
                p->macs.insert(mac);
                by_mac.emplace(mac, p);
                if (frame_log_ok(drop_reason::l2_learn))
                    log_printf("vpn: l2, %s is at %s\n", mac_to_text(src).c_str(),
                               p->cb ? p->cb->name().c_str() : "?");
            } else if (frame_log_ok(drop_reason::l2_full)) {
                log_printf("vpn: l2, %s not learned: %s has %zu MACs\n", mac_to_text(src).c_str(),
                           p->cb ? p->cb->name().c_str() : "?", p->macs.size());
            }
        }
    }
    tap_->write(frame, len);
}
