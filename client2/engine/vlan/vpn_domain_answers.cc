// What a layer-3 domain answers on its adapter in place of hosts that do
// not exist there: ARP for the peers and the virtual gateway, the DHCP
// server that leases the adapter its own address, and IPv6 neighbour
// advertisements. The operating system sees an Ethernet link full of
// neighbours; each answer is written straight back to the adapter.

#include "client2/engine/vlan/vpn_domain.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/store/engine_config.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "netlib2/arp_frame.h"
#include "netlib2/dhcp_frame.h"
#include "netlib2/dhcp_msg.h"
#include "netlib2/icmp6_frame.h"
#include "netlib2/ip6.h"
#include "netlib2/mac.h"
#include "netlib2/nd_msg.h"
#include "netlib2/nethdr.h"
#include "netlib2/wire.h"

#include <algorithm>
#include <cstring>

namespace {

// The MAC under which the adapter sees a virtual address: 7A:79 and the
// address's four bytes.
mac_addr l3_mac(uint32_t ip)
{
    return {0x7a, 0x79, uint8_t(ip >> 24), uint8_t(ip >> 16), uint8_t(ip >> 8), uint8_t(ip)};
}

std::string mac_text(const uint8_t* mac) { return mac_to_text(mac); }

constexpr uint16_t dhcp_broadcast_flag = 0x8000;
constexpr uint32_t dhcp_lease_seconds = 86400;
// The option lists carry at most this many servers of each kind.
constexpr size_t dhcp_max_servers = 4;

// An option's four-byte value as a number, 0 when the option is missing.
uint32_t dhcp_addr_option(const dhcp_msg& m, int code)
{
    // The table entry points at the option's code byte; the value starts after the code and the
    // length.
    const uint8_t* o = m.options[code];
    return o ? wire_get32(o + 2) : 0;
}

// The stored form of an address, as dhcp_data takes it.
uint32_t stored(uint32_t ip)
{
    uint8_t b[4];
    wire_put32(b, ip);
    uint32_t v;
    memcpy(&v, b, 4);
    return v;
}

// Neighbour discovery types that end here without an answer: listener
// report and done, router solicitation and advertisement, neighbour
// advertisement and redirect.
bool nd_swallowed(uint8_t type)
{
    return type == 131 || type == 132 || type == 133 || type == 134 || type == 136 || type == 137;
}

constexpr uint8_t nd_flag_solicited = 0x40;
constexpr uint8_t nd_flag_override = 0x20;

} // namespace

uint32_t vpn_domain::virtual_gateway() const
{
    // Without an address there is no subnet to place a gateway in; l3_on_arp tests for zero before
    // it trusts a match.
    if (addr == 0)
        return 0;
    uint32_t g = (addr & mask) + 1;
    return g == addr ? (addr | ~mask) - 1 : g;
}

std::array<uint8_t, 16> vpn_domain::virtual_gateway6() const
{
    std::array<uint8_t, 16> g{};
    std::copy(VPN_ip6_prefix.begin(), VPN_ip6_prefix.end(), g.begin());
    g[12] = uint8_t(addr >> 24);
    g[15] = (addr & 0xFFFFFF) == 1 ? 254 : 1;
    return g;
}

// Returns true only for a request sent from the adapter's own MAC and address, with the decoded
// packet left in a for arp_answer to rewrite.
bool vpn_domain::arp_request_from_adapter(nethdr& h, arp_packet& a)
{
    if (!h.l2 || !h.l3 || size_t(h.l3_end - h.l3) < arp_packet_len)
        return false;
    arp_read(h.l3, &a);
    if (!arp_is_ip4_ether(a)) {
        log_printf("vpn: arp, ?? [%04x %d %d %d]\n", a.htype, a.ptype, a.hlen, a.plen);
        return false;
    }
    if (a.op != ARP_request) {
        log_printf("vpn: arp, %s is at %s\n", ip4_to_text(a.spa).c_str(), mac_text(a.sha).c_str());
        return false;
    }
    if (ctx_.cfg.arp_log)
        log_printf("vpn: who-has %s tell %s at %s\n", ip4_to_text(a.tpa).c_str(), ip4_to_text(a.spa).c_str(),
                   mac_text(a.sha).c_str());
    const bool from_adapter = memcmp(a.sha, mac_.data(), 6) == 0;
    // The system probing for its own address, or announcing it.
    if ((a.spa == 0 || a.spa == a.tpa) && a.tpa == addr && from_adapter) {
        log_printf("vpn: gratitious arp for local ip\n");
        return false;
    }
    if (!from_adapter || a.spa != addr) {
        log_printf("vpn: arp, ?? %s %s - %s %s\n", mac_text(a.sha).c_str(), ip4_to_text(a.spa).c_str(),
                   mac_text(mac_.data()).c_str(), ip4_to_text(addr).c_str());
        return false;
    }
    return true;
}

// Turns the request into its reply inside the adapter's read buffer, so the frame goes back with
// the length it came in with and needs no second buffer.
void vpn_domain::arp_answer(nethdr& h, arp_packet& a, uint32_t t)
{
    const mac_addr answer = l3_mac(t);
    // The asker's MAC and address move to the target fields first, because the next lines
    // overwrite the sender fields they are taken from.
    memcpy(a.tha, a.sha, 6);
    a.tpa = a.spa;
    a.spa = t;
    memcpy(a.sha, answer.data(), 6);
    a.op = ARP_reply;
    arp_write(&a, h.l3);
    memcpy(h.l2, mac_.data(), 6);
    memcpy(h.l2 + 6, answer.data(), 6);
    if (ctx_.cfg.arp_log)
        log_printf("vpn: arp, here %s\n", mac_text(answer.data()).c_str());
    tap_->write(h.org.p, static_cast<uint32_t>(h.org.e - h.org.p));
}

void vpn_domain::l3_on_arp(nethdr& h)
{
    arp_packet a;
    if (!ip4_on || !arp_request_from_adapter(h, a))
        return;
    const uint32_t t = a.tpa;
    // The gateway is answered for without a peer record behind it.
    bool known = t != 0 && t == virtual_gateway();
    if (!known && t != 0) {
        // The first record under the address speaks for it.
        auto it = by_ip4.lower_bound(t);
        // lower_bound yields the next higher address when t has no record, so the key is compared
        // before the record is used.
        known = it != by_ip4.end() && it->first == t && it->second->cfg.l3_ip4_up;
    }
    if (known)
        arp_answer(h, a, t);
}

// Takes the UDP datagrams to port 67 that l3_on_tap_frame hands over. The caller returns
// afterwards whatever happens here, so no DHCP request from the adapter travels on to the peers.
void vpn_domain::dhcp_server(const nethdr& h)
{
    if (!h.l2 || (h.mask & NETHDR_trans_bits) != NETHDR_udp)
        return;
    if (memcmp(h.l2 + 6, mac_.data(), 6) != 0) {
        log_printf("vpn: <- dhcp, ?? wrong eth.src, %s vs %s\n", mac_text(h.l2 + 6).c_str(),
                   mac_text(mac_.data()).c_str());
        return;
    }
    dhcp_msg m;
    if (uint16_t st = netlib_parse_dhcp(&h, &m)) {
        log_printf("vpn: <- dhcp, ?? %d, %d, %d, (%x)\n", m.bootp && m.size > 0 ? m.bootp[0] : 0, int(m.type),
                   int(m.size), st);
        return;
    }
    const uint8_t* b = m.bootp;
    // BOOTP's opening bytes: a request (1), on Ethernet (1), with six-byte hardware addresses.
    if (b[0] != 1 || b[1] != 1 || b[2] != 6) {
        log_printf("vpn: <- dhcp, ?? [%d %02x %d]\n", b[0], b[1], b[2]);
        return;
    }
    const uint32_t xid = wire_get32(b + 4);
    const uint32_t ciaddr = wire_get32(b + 12);
    const uint8_t* chaddr = b + 28;
    // Zero stands for an option that was not sent, and the REQUEST test below reads it as no
    // demand for a particular address.
    const uint32_t requested = dhcp_addr_option(m, 50);
    const uint32_t server_id = dhcp_addr_option(m, 54);
    const uint32_t a = addr;

    uint32_t reply;
    switch (m.type) {
    case 1: // DISCOVER
        reply = a ? 2 : 6;
        break;
    case 3: // REQUEST
        reply = a && (ciaddr == 0 || ciaddr == a) && (requested == 0 || requested == a) ? 5 : 6;
        break;
    case 4: // DECLINE
        log_printf("vpn: dhcp, <- DECLINE %s, from: [%s], to: %s\n", ip4_to_text(requested).c_str(),
                   mac_text(chaddr).c_str(), ip4_to_text(server_id).c_str());
        return;
    case 7: // RELEASE
        log_printf("vpn: dhcp, <- RELEASE %s, from: [%s], to: %s\n", ip4_to_text(ciaddr).c_str(),
                   mac_text(chaddr).c_str(), ip4_to_text(server_id).c_str());
        return;
    case 8: // INFORM
        // An INFORM comes from a client that already has its address and wants the other settings,
        // so the ACK leaves out yiaddr and the lease time.
        if (a && ciaddr == a) {
            reply = 5;
            break;
        }
        log_printf("vpn: dhcp, <- INFORM (%08x) from: %s [%s]\n", xid, ip4_to_text(ciaddr).c_str(),
                   mac_text(chaddr).c_str());
        return;
    default:
        return;
    }
    const bool inform = m.type == 8;
    log_printf("vpn: dhcp, <- %s (%08x) from: %s [%s] to: %s for: %s\n", dhcp_msg_name(m.type), xid,
               ip4_to_text(ciaddr).c_str(), mac_text(chaddr).c_str(), ip4_to_text(server_id).c_str(),
               ip4_to_text(requested).c_str());
    // A differing chaddr is only logged; the reply is still built and carries the adapter's MAC.
    if (memcmp(chaddr, mac_.data(), 6) != 0)
        log_printf("vpn: <- dhcp, ?? wrong dhcp.chaddr, %s vs %s\n", mac_text(chaddr).c_str(),
                   mac_text(mac_.data()).c_str());

    const uint32_t s = virtual_gateway();
    uint16_t flags;
    // The flags are echoed as raw bytes, while the broadcast bit is tested on the value converted
    // from wire order.
    memcpy(&flags, b + 10, 2);
    const bool broadcast = (wire_get16(b + 10) & dhcp_broadcast_flag) != 0;

    dhcp_data d;
    static const uint8_t all_ones[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    memcpy(d.dst_mac, broadcast ? all_ones : mac_.data(), 6);
    const mac_addr server_mac = l3_mac(s);
    memcpy(d.src_mac, server_mac.data(), 6);
    d.src_ip = stored(s);
    // An INFORM is answered at the address already in use. A client awaiting a lease cannot answer
    // ARP for it yet, so the reply goes to the adapter's MAC directly, or to everyone if it set
    // the broadcast flag.
    d.dst_ip = stored(inform ? ciaddr : broadcast ? 0xFFFFFFFF : a);
    d.op = 2;
    d.xid = xid;
    d.flags = flags;
    d.ciaddr = stored(reply == 5 && m.type == 3 ? ciaddr : 0);
    // The leased address appears in an OFFER and in the ACK to a REQUEST; a NAK or the answer to
    // an INFORM carries zero.
    d.yiaddr = stored(reply == 2 || (reply == 5 && m.type == 3) ? a : 0);
    memcpy(&d.giaddr, b + 24, 4);
    memcpy(d.chaddr, mac_.data(), 6);

    // Option values in wire order, kept alive until the frame is built.
    uint8_t type_v = uint8_t(reply);
    // The option entries hold pointers into these arrays, so they must outlive the
    // dhcp_build_frame call.
    uint8_t server_v[4], mask_v[4], lease_v[4], router_v[4];
    uint8_t dns_v[4 * dhcp_max_servers], nbt_v[4 * dhcp_max_servers];
    wire_put32(server_v, s);
    wire_put32(mask_v, mask);
    wire_put32(lease_v, dhcp_lease_seconds);
    wire_put32(router_v, router);
    const size_t dns_n = std::min(cfg.lease_dns.size(), dhcp_max_servers);
    for (size_t i = 0; i < dns_n; i++)
        wire_put32(dns_v + 4 * i, cfg.lease_dns[i]);
    const size_t nbt_n = std::min(cfg.lease_nbt_servers.size(), dhcp_max_servers);
    for (size_t i = 0; i < nbt_n; i++)
        wire_put32(nbt_v + 4 * i, cfg.lease_nbt_servers[i]);
    // The domain name fits one option; a longer one is cut there.
    const size_t domain_len = std::min<size_t>(cfg.lease_domain.size(), 255);

    // At most ten entries are filled, the end marker included; options added below must still fit
    // the array.
    dhcp_option opts[12];
    size_t n = 0;
    opts[n++] = {53, 1, &type_v};
    opts[n++] = {54, 4, server_v};
    // A NAK carries just the message type and the server's address.
    if (reply != 6) {
        opts[n++] = {1, 4, mask_v};
        if (!inform)
            opts[n++] = {51, 4, lease_v};
        if (router)
            opts[n++] = {3, 4, router_v};
        if (domain_len)
            opts[n++] = {15, uint8_t(domain_len), cfg.lease_domain.data()};
        if (dns_n)
            opts[n++] = {6, uint8_t(4 * dns_n), dns_v};
        if (cfg.lease_nbt_node)
            opts[n++] = {46, 1, &cfg.lease_nbt_node};
        if (nbt_n)
            opts[n++] = {44, uint8_t(4 * nbt_n), nbt_v};
    }
    // The end marker closes the list; no count is passed along with it.
    opts[n++] = {255};
    d.options = opts;

    if (reply == 6)
        log_printf("vpn: dhcp, -> NAK (%08x) from: %s to: [%s]\n", xid, ip4_to_text(s).c_str(),
                   mac_text(d.chaddr).c_str());
    else
        log_printf("vpn: dhcp, -> %s (%08x) from: %s to: [%s] %s/%s %s %s\n", dhcp_msg_name(reply), xid,
                   ip4_to_text(s).c_str(), mac_text(d.chaddr).c_str(), ip4_to_text(inform ? 0 : a).c_str(),
                   ip4_to_text(mask).c_str(), ip4_to_text(router).c_str(), cfg.lease_domain.c_str());

    uint8_t frame[dhcp_frame_max];
    size_t size = sizeof frame;
    if (!dhcp_build_frame(&d, frame, &size)) {
        log_printf("vpn: dhcp, %s packet too large (%08x)!\n", dhcp_msg_name(reply), xid);
        return;
    }
    tap_->write(frame, static_cast<uint32_t>(size));
}

// True means the message ends here; false lets l3_on_tap_frame pass it on to the peers.
bool vpn_domain::l3_on_icmp6(const nethdr& h)
{
    if (!h.l4 || !h.l3 || (h.mask & NETHDR_net_bits) != NETHDR_ip6)
        return false;
    nd_msg m;
    if (uint16_t st = netlib_parse_icmp6_nd(&h, &m)) {
        if (st != ND_zero_option)
            log_printf("vpn: <- icmp6, ?? [%d, %d] %d (%x)\n", h.l4[0], h.l4[1], int(h.data.e - h.data.p), st);
        return true;
    }
    const uint8_t type = h.l4[0];
    if (type != 135)
        return nd_swallowed(type);

    // The parse made sure the target's 16 bytes follow the reserved word.
    const uint8_t* ip = h.l3;
    const uint8_t* target = h.data.p + 4;
    // Routers lower the hop limit, so 255 shows that the solicitation came from this link. A
    // nonzero code or a multicast target (first byte FF) is dropped as well.
    if (ip[7] != 255 || h.l4[1] != 0 || target[0] == 0xFF)
        return true;
    const std::array<uint8_t, 16> g6 = virtual_gateway6();
    uint32_t k;
    if (std::equal(g6.begin(), g6.end(), target)) {
        k = wire_get32(g6.data() + 12);
    } else {
        if (!std::equal(VPN_ip6_prefix.begin(), VPN_ip6_prefix.end(), target))
            return true;
        k = wire_get32(target + 12);
        auto [first, last] = by_ip4.equal_range(k);
        // One record with IPv6 up is enough, unlike ARP, where the first record decides. An empty
        // range also makes none_of true, so an unknown address gets no answer.
        if (std::none_of(first, last, [](const auto& e) { return e.second->cfg.l3_ip6_up; }))
            return true;
    }

    static const uint8_t unspecified[16] = {};
    static const uint8_t all_nodes[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const uint8_t all_nodes_mac[6] = {0x33, 0x33, 0, 0, 0, 1};
    const uint8_t* src = ip + 8;
    // During duplicate address detection the asker has no source address yet. The advertisement
    // then goes to all nodes, with the solicited flag clear.
    const bool from_unspecified = memcmp(src, unspecified, 16) == 0;
    const mac_addr mac = l3_mac(k);

    uint8_t msg[24] = {136, 0, 0, 0};
    msg[4] = nd_flag_override | (from_unspecified ? 0 : nd_flag_solicited);
    memcpy(msg + 8, target, 16);
    // Option 2 is the target's link-layer address; its length counts units of eight bytes, so 1
    // covers the two header bytes and the MAC.
    uint8_t opt[8] = {2, 1};
    memcpy(opt + 2, mac.data(), 6);

    icmp6_data d;
    memcpy(d.dst_mac, from_unspecified || !h.l2 ? all_nodes_mac : h.l2 + 6, 6);
    memcpy(d.src_mac, mac.data(), 6);
    memcpy(d.src_ip, target, 16);
    memcpy(d.dst_ip, from_unspecified ? all_nodes : src, 16);
    // Receivers discard neighbour discovery messages whose hop limit is not 255.
    d.hop_limit = 255;
    d.msg = msg;
    d.msg_len = sizeof msg;
    d.opts = opt;
    d.opt_count = 1;
    uint8_t frame[1600];
    size_t size = sizeof frame;
    // If the frame cannot be built, nothing is sent, yet the solicitation still counts as handled.
    if (icmp6_build_frame(&d, frame, &size))
        tap_->write(frame, static_cast<uint32_t>(size));
    return true;
}
