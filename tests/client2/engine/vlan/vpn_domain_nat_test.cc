// A roaming member's address translation and the alias addresses of
// layer-3 peers: working out the numbering from a lease and the local
// adapters, and packets rewritten both ways. Packets are captured
// (dnsmasq's DNS answer and DHCP ACK) or built; every rewritten packet is
// compared with the same packet built with the translated addresses and
// checksums computed afresh.

#include "client2/engine/vlan/vpn_domain.h"

#include "client2/engine/adapter/adapter_layer.h"
#include "common/text_forms.h"
#include "client2/engine/engine_fixture.h"
#include "netlib2/frames.h"
#include "netlib2/checksum.h"
#include "netlib2/pcap_file.h"
#include "support/log_capture.h"
#include "support/netns.h"

#include <cstring>

namespace {

const char* const member_name = "Tarnell - 123456789";

uint32_t nat_get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void nat_put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (24 - 8 * i));
}

void nat_put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Sums the transport checksum would cover: the pseudo-header and the segment.
uint16_t pseudo_sum(const uint8_t* ip, const uint8_t* seg, size_t len)
{
    frame pseudo(ip + 12, ip + 20);
    pseudo.push_back(0);
    pseudo.push_back(ip[9]);
    pseudo.push_back(uint8_t(len >> 8));
    pseudo.push_back(uint8_t(len));
    pseudo.insert(pseudo.end(), seg, seg + len);
    return netlib_checksum(pseudo.data(), pseudo.size());
}

// Fills the IPv4 header checksum and, for a whole datagram, the ICMP, TCP
// or UDP checksum of the packet at `l3`, as a sender computes them: a UDP
// checksum left 0 stays "none", a computed 0 is sent as FFFF.
void fill_sums(frame& f, size_t l3)
{
    uint8_t* ip = f.data() + l3;
    const size_t hlen = size_t(ip[0] & 0x0F) * 4;
    const size_t total = size_t(ip[2]) << 8 | ip[3];
    nat_put16(ip + 10, 0);
    uint16_t s = netlib_checksum(ip, hlen);
    memcpy(ip + 10, &s, 2);
    if ((ip[6] & 0x3F) || ip[7])
        return; // a fragment: its transport sum covers bytes it does not hold
    uint8_t* seg = ip + hlen;
    const size_t len = total - hlen;
    switch (ip[9]) {
    case 1:
        nat_put16(seg + 2, 0);
        s = netlib_checksum(seg, len);
        memcpy(seg + 2, &s, 2);
        break;
    case 6:
        nat_put16(seg + 16, 0);
        s = pseudo_sum(ip, seg, len);
        memcpy(seg + 16, &s, 2);
        break;
    case 17:
        if (seg[6] == 0 && seg[7] == 0)
            break;
        nat_put16(seg + 6, 0);
        s = pseudo_sum(ip, seg, len);
        if (s == 0)
            s = 0xFFFF;
        memcpy(seg + 6, &s, 2);
        break;
    }
}

// An IPv4 packet from `src` to `dst`, with its checksums.
frame packet(uint8_t proto, uint32_t src, uint32_t dst, const frame& payload, uint16_t frag = 0)
{
    frame f = ip4(proto, payload, frag);
    nat_put32(f.data() + 12, src);
    nat_put32(f.data() + 16, dst);
    if (proto == 17)
        f[26] = 0xAA; // any non-zero checksum: fill_sums computes the real one
    fill_sums(f, 0);
    return f;
}

frame dns_name(const char* dotted)
{
    frame out;
    std::string s(dotted);
    size_t at = 0;
    while (at < s.size()) {
        size_t dot = s.find('.', at);
        if (dot == std::string::npos)
            dot = s.size();
        out.push_back(uint8_t(dot - at));
        out.insert(out.end(), s.begin() + long(at), s.begin() + long(dot));
        at = dot + 1;
    }
    out.push_back(0);
    return out;
}

// A record behind the question: a pointer to the question's name.
frame dns_rr(uint16_t type, uint16_t cls, const frame& data)
{
    frame r = hex("c0 0c");
    frame fixed(10);
    nat_put16(fixed.data(), type);
    nat_put16(fixed.data() + 2, cls);
    nat_put32(fixed.data() + 4, 60);
    nat_put16(fixed.data() + 8, uint16_t(data.size()));
    return cat({r, fixed, data});
}

frame addr_bytes(uint32_t a)
{
    frame f(4);
    nat_put32(f.data(), a);
    return f;
}

// A DNS (or NetBIOS name) message with one question and `answers`.
frame dns_message(uint16_t flags, const std::vector<frame>& answers, const char* name = "host.test",
                  uint16_t qtype = 1)
{
    frame h(12);
    nat_put16(h.data(), 0x4242);
    nat_put16(h.data() + 2, flags);
    nat_put16(h.data() + 4, 1);
    nat_put16(h.data() + 6, uint16_t(answers.size()));
    frame q = dns_name(name);
    frame qfix(4);
    nat_put16(qfix.data(), qtype);
    nat_put16(qfix.data() + 2, 1);
    frame out = cat({h, q, qfix});
    for (const frame& a : answers)
        out.insert(out.end(), a.begin(), a.end());
    return out;
}

frame udp_to(uint16_t sport, uint16_t dport, const frame& payload) { return udp(sport, dport, payload); }

// The records of the domain's callback.
struct remap_count : vpn_domain_cb {
    int remapped = 0;
    void on_state(vpn_domain*, uint32_t) override {}
    void on_remapped(vpn_domain*) override { ++remapped; }
    void on_up(vpn_domain*, bool) override {}
    void on_disabled(vpn_domain*, bool) override {}
    void add_bridge(vpn_domain*, bool, const std::string&) override {}
    void del_bridge(vpn_domain*, bool) override {}
};

ip4_adapter nat_adapter(const char* name, uint32_t address, uint32_t mask)
{
    ip4_adapter a;
    a.name = name;
    a.address = address;
    a.mask = mask;
    return a;
}

class vpn_nat : public engine_fixture {
protected:
    vpn_nat() : d(member_name, std::make_unique<mem_tap>(member_name, seams()), &events, eng.ctx()) {}

    // Configures the domain as a gateway network's member with this lease,
    // the local adapters listing `local`.
    void member(uint32_t ip, uint32_t mask, std::vector<ip4_adapter> local,
                std::vector<std::pair<uint32_t, uint32_t>> subnets = {})
    {
        seams().ip4_adapters = std::move(local);
        vpn_domain_cfg c;
        c.l2 = false;
        c.roaming = true;
        c.lease_ip4 = ip;
        c.lease_mask = mask;
        c.lease_router = (ip & mask) | 1;
        c.lease_dns = {(ip & mask) | 1, 0x08080808};
        c.lease_nbt_servers = {(ip & mask) | 2};
        c.subnets = std::move(subnets);
        d.config(c);
    }

    // 192.0.2.20/24 beside a LAN of 192.0.2.0/24: renumbered to 10.0.2.0/24.
    void clashing_member() { member(0xC0000214, 0xFFFFFF00, {nat_adapter("lan", 0xC000020A, 0xFFFFFF00)}); }

    remap_count events;
    vpn_domain d;
};

TEST_F(vpn_nat, resolving_renumbers_clashing_subnets_and_moves_the_lease_addresses)
{
    log_capture log;
    member(0xC0A80114, 0xFFFFFF00, {nat_adapter("lan", 0xC0A8010A, 0xFFFFFF00), nat_adapter(member_name, 0xC0A80114, 0xFFFFFF00),
                                    nat_adapter("wlan", 0xAC100005, 0xFFFF0000)},
           {{0xAC100505, 0xFFFFFF00}, {0xC6336400, 0xFFFFFF00}, {0x0B000000, 0xFE000000}, {0, 0}});
    EXPECT_TRUE(log.contains("vpn: nat, ip conflict resolved 192.168.1.20 -> 10.40.1.20\n")) << log.text();
    EXPECT_EQ(ip4_to_text(d.addr), "10.40.1.20");
    EXPECT_EQ(d.mask, 0xFFFFFF00u);
    EXPECT_EQ(ip4_to_text(d.network), "10.40.1.0");
    EXPECT_EQ(ip4_to_text(d.broadcast), "10.40.1.255");
    EXPECT_EQ(d.status & vpn_domain::status_nat_unresolved, 0u);
    EXPECT_EQ(ip4_to_text(d.nat_header.base), "10.40.1.0");
    EXPECT_EQ(ip4_to_text(d.nat_header.net), "192.168.1.0");
    // The router and the servers on the gateway's LAN move with it; others stay.
    EXPECT_EQ(ip4_to_text(d.cfg.lease_router), "10.40.1.1");
    EXPECT_EQ(ip4_to_text(d.cfg.lease_dns[0]), "10.40.1.1");
    EXPECT_EQ(ip4_to_text(d.cfg.lease_dns[1]), "8.8.8.8");
    EXPECT_EQ(ip4_to_text(d.cfg.lease_nbt_servers[0]), "10.40.1.2");

    // 172.16.5.0/24 clashes with the WLAN and moves into 10/8 (the search
    // for routed subnets leaves no adapter out); 198.51.100.0/24 stays; the
    // /7 and the default route are refused.
    ASSERT_EQ(d.nat_entries.size(), 1u);
    EXPECT_EQ(ip4_to_text(d.nat_entries[0].base), "10.16.5.0");
    EXPECT_EQ(ip4_to_text(d.nat_entries[0].net), "172.16.5.0");
    const std::vector<std::pair<uint32_t, uint32_t>> kept{{0x0A100500, 0xFFFFFF00}, {0xC6336400, 0xFFFFFF00}};
    EXPECT_EQ(d.cfg.subnets, kept);
    EXPECT_TRUE(log.contains("vpn: nat, 172.16.5.0/255.255.255.0 -> 10.16.5.0\n"));
    EXPECT_TRUE(log.contains("vpn: nat, couldn't resolve ip conflict 10.0.0.0/254.0.0.0\n"));
    EXPECT_TRUE(log.contains("vpn: nat, couldn't resolve ip conflict 0.0.0.0/0.0.0.0\n"));
    EXPECT_EQ(events.remapped, 1);

    // Addresses map both ways through the member's subnet and the entries.
    EXPECT_EQ(ip4_to_text(d.nat_map_addr(0xC0A80105u)), "10.40.1.5");
    EXPECT_EQ(ip4_to_text(d.nat_unmap_addr(0x0A280105u)), "192.168.1.5");
    EXPECT_EQ(ip4_to_text(d.nat_map_addr(0xAC100509u)), "10.16.5.9");
    EXPECT_EQ(ip4_to_text(d.nat_unmap_addr(0x0A100509u)), "172.16.5.9");
    EXPECT_EQ(ip4_to_text(d.nat_map_addr(0x08080808u)), "8.8.8.8");
}

TEST_F(vpn_nat, resolving_without_a_clash_or_a_lease_or_a_free_subnet)
{
    {
        log_capture log;
        member(0xC0A80114, 0xFFFFFF00, {nat_adapter("lan", 0xC0A8020A, 0xFFFFFF00)});
        EXPECT_TRUE(log.contains("vpn: nat, ip conflict resolved 192.168.1.20 -> 192.168.1.20\n")) << log.text();
        EXPECT_EQ(d.nat_header.base, d.nat_header.net);
        EXPECT_EQ(ip4_to_text(d.nat_map_addr(0xC0A80105u)), "192.168.1.5");
    }
    {
        // 10/8 and the remap prefix's range taken: the lease stays, flagged.
        log_capture log;
        member(0xC0A80114, 0xFFFFFF00,
               {nat_adapter("lan", 0xC0A8010A, 0xFFFFFF00), nat_adapter("a", 0x0A000001, 0xFF000000),
                nat_adapter("b", 0x07000001, 0xFF000000)});
        EXPECT_TRUE(log.contains("vpn: nat, could not resolve ip conflict\n")) << log.text();
        EXPECT_EQ(ip4_to_text(d.addr), "192.168.1.20");
        EXPECT_EQ(d.status & vpn_domain::status_nat_unresolved, vpn_domain::status_nat_unresolved);
    }
    {
        // No lease yet: no routed subnets, the flag cleared, still reported.
        member(0, 0, {nat_adapter("lan", 0xC0A8010A, 0xFFFFFF00)}, {{0xAC100000, 0xFFFF0000}});
        EXPECT_EQ(d.addr, 0u);
        EXPECT_TRUE(d.cfg.subnets.empty());
        EXPECT_EQ(d.status & vpn_domain::status_nat_unresolved, 0u);
        EXPECT_EQ(events.remapped, 3);
    }
    {
        // The adapters cannot be listed: the last numbering stays, nobody is told.
        clashing_member();
        seams().ip4_list_fails = true;
        vpn_domain_cfg c = d.cfg;
        c.lease_ip4 = 0xC0A80114;
        d.config(c);
        EXPECT_EQ(ip4_to_text(d.addr), "10.0.2.20");
        EXPECT_EQ(events.remapped, 4);
    }
}

// One packet through the translation and the addresses it must carry
// afterwards, each at its offset from the IP header.
struct rewrite_row {
    const char* name;
    frame in;
    size_t l3; // offset of the IP header: 14 in captured frames
    bool to_tap;
    std::vector<std::pair<size_t, uint32_t>> want;
};

TEST_F(vpn_nat, packets_are_translated_with_their_payload_addresses_and_valid_checksums)
{
    clashing_member();
    const uint32_t lan_host = 0xC0000201, member_ip = 0xC0000214;
    const uint32_t nat_host = 0x0A000201, nat_member = 0x0A000214;
    const frame quoted = packet(17, member_ip, lan_host, udp_to(40000, 53, filler(4)));
    const frame icmp_unreach = cat({hex("03 03 00 00 00 00 00 00"), frame(quoted.begin(), quoted.begin() + 28)});
    const frame icmp_redirect = cat({hex("05 01 00 00 c0 00 02 fe"), frame(quoted.begin(), quoted.begin() + 28)});
    const frame nb_answer = dns_message(
        0x8500, {dns_rr(32, 1, cat({hex("00 00"), addr_bytes(lan_host), hex("60 00"), addr_bytes(0xC0000209)})),
                 dns_rr(1, 1, addr_bytes(0xC0000207))},
        "host.test", 32);
    const frame nb_datagram = cat({hex("11 02 00 07"), addr_bytes(lan_host), hex("00 8a 00 00"), filler(8)});
    // Records that are not whole IN addresses stay as they are. The one
    // behind the empty NONE record starts with bytes that read as a mapped
    // address (a name pointer to 0 and type 0x0207): a rewrite of the empty
    // record would land there.
    const frame after_empty = hex("c0 00 02 07 00 01 00 00 00 3c 00 00");
    const frame dns_mixed =
        dns_message(0x8180, {dns_rr(1, 0x8001, addr_bytes(0xC0000207)), dns_rr(1, 254, {}), after_empty,
                             dns_rr(1, 3, addr_bytes(0xC0000208)), dns_rr(1, 254, addr_bytes(0xC0000209))});
    const std::vector<frame> dns = pcap_fixture("dns.pcap");
    const std::vector<frame> dhcp = pcap_fixture("dhcp.pcap");
    ASSERT_EQ(dns.size(), 4u);
    ASSERT_EQ(dhcp.size(), 4u);

    const rewrite_row rows[] = {
        {"captured DNS answer: its A record too", dns[2], 14, true,
         {{12, nat_host}, {16, 0x0A000202}, {75, 0x0A000207}}},
        // The router (offset 329) and the broadcast (303) options are not
        // among the rewritten ones.
        {"captured DHCP ACK: yiaddr, siaddr, server id, DNS servers", dhcp[3], 14, true,
         {{12, nat_host}, {16, 0x0A00023A}, {44, 0x0A00023A}, {48, nat_host}, {273, nat_host}, {323, nat_host},
          {303, 0xC00002FF}, {329, lan_host}}},
        {"ICMP port unreachable: the quoted header", packet(1, lan_host, member_ip, icmp_unreach), 0, true,
         {{12, nat_host}, {16, nat_member}, {28 + 12, nat_member}, {28 + 16, nat_host}}},
        {"ICMP redirect: the gateway and the quoted header", packet(1, lan_host, member_ip, icmp_redirect), 0, true,
         {{12, nat_host}, {16, nat_member}, {24, 0x0A0002FE}, {28 + 12, nat_member}, {28 + 16, nat_host}}},
        {"TCP segment", packet(6, lan_host, member_ip, tcp(filler(33))), 0, true,
         {{12, nat_host}, {16, nat_member}}},
        {"NetBIOS name answer: NB entries and A", packet(17, lan_host, member_ip, udp_to(137, 137, nb_answer)), 0,
         true, {{12, nat_host}, {16, nat_member}, {28 + 41, nat_host}, {28 + 47, 0x0A000209}, {28 + 63, 0x0A000207}}},
        {"NetBIOS datagram: its source", packet(17, lan_host, member_ip, udp_to(138, 138, nb_datagram)), 0, true,
         {{12, nat_host}, {16, nat_member}, {28 + 4, nat_host}}},
        {"DNS records of other classes or lengths", packet(17, lan_host, member_ip, udp_to(53, 5353, dns_mixed)), 0,
         true,
         {{12, nat_host}, {16, nat_member}, {28 + 39, 0x0A000207}, {28 + 79, 0xC0000208}, {28 + 95, 0x0A000209}}},
        {"towards the peer: NAT addresses back to the gateway's",
         packet(17, nat_member, nat_host, udp_to(53, 40000, dns_message(0x8180, {dns_rr(1, 1, addr_bytes(0x0A000207))}))),
         0, false, {{12, member_ip}, {16, lan_host}, {28 + 39, 0xC0000207}}},
    };
    for (const rewrite_row& r : rows) {
        SCOPED_TRACE(r.name);
        frame want = r.in;
        for (auto [at, a] : r.want)
            nat_put32(want.data() + r.l3 + at, a);
        fill_sums(want, r.l3);

        parsed p(r.in, r.l3 ? 0 : 0x0800);
        ASSERT_TRUE(p.ok);
        r.to_tap ? d.nat_peer_to_tap(p.h, false, 0) : d.nat_tap_to_peer(p.h, false, 0);
        EXPECT_EQ(frame(p.base, p.base + p.size), want);
    }
}

// The UDP checksum's two special values, fragments and payloads that do
// not parse.
TEST_F(vpn_nat, udp_checksum_rules_fragments_and_bad_payloads)
{
    clashing_member();
    const uint32_t lan_host = 0xC0000201, member_ip = 0xC0000214;
    const frame answer = dns_message(0x8180, {dns_rr(1, 1, addr_bytes(0xC0000207))});

    // No checksum stays none.
    frame none = packet(17, lan_host, member_ip, udp_to(53, 40000, answer));
    nat_put16(none.data() + 26, 0);
    fill_sums(none, 0);
    {
        parsed p(none, 0x0800);
        d.nat_peer_to_tap(p.h, false, 0);
        EXPECT_EQ(nat_get32(p.base + 28 + 39), 0x0A000207u);
        EXPECT_EQ(p.base[26] | p.base[27], 0);
    }

    // A payload word chosen so that the translated datagram sums to zero:
    // its checksum must go out as FFFF, not as "none".
    frame zero = packet(17, 0x0A000201, 0x0A000214, udp_to(5000, 6000, filler(6)));
    nat_put16(zero.data() + 26, 0);
    nat_put16(zero.data() + 28 + 4, 0);
    const uint16_t s = pseudo_sum(zero.data(), zero.data() + 20, 14);
    memcpy(zero.data() + 28 + 4, &s, 2); // the segment now sums to all ones
    nat_put32(zero.data() + 12, lan_host);
    nat_put32(zero.data() + 16, member_ip);
    nat_put16(zero.data() + 26, 0xAAAA);
    fill_sums(zero, 0);
    ASSERT_NE(zero[26] | zero[27], 0);
    {
        parsed p(zero, 0x0800);
        d.nat_peer_to_tap(p.h, false, 0);
        EXPECT_EQ(p.base[26], 0xFF);
        EXPECT_EQ(p.base[27], 0xFF);
        EXPECT_EQ(pseudo_sum(p.base, p.base + 20, 14), 0);
    }

    // The first fragment of a DNS answer: addresses and sums follow, the
    // payload stays for want of the rest of the datagram.
    frame first = packet(17, lan_host, member_ip, udp_to(53, 40000, answer), 0x2000);
    nat_put16(first.data() + 26, 0x1234);
    {
        parsed p(first, 0x0800);
        ASSERT_TRUE(p.h.mask & NETHDR_first_frag);
        d.nat_peer_to_tap(p.h, false, 0);
        EXPECT_EQ(nat_get32(p.base + 12), 0x0A000201u);
        EXPECT_EQ(nat_get32(p.base + 28 + 39), 0xC0000207u);
        EXPECT_EQ(netlib_checksum(p.base, 20), 0);
    }

    // Answer counts that the bytes do not hold: the header is translated,
    // the payload left alone and the line logged.
    frame bad = packet(17, lan_host, member_ip, udp_to(53, 40000, answer));
    bad[28 + 7] = 9;
    fill_sums(bad, 0);
    {
        log_capture log;
        parsed p(bad, 0x0800);
        d.nat_peer_to_tap(p.h, false, 0);
        EXPECT_TRUE(log.contains("vpn: <- dns, ?? [1, 0]")) << log.text();
        EXPECT_EQ(nat_get32(p.base + 28 + 39), 0xC0000207u);
        EXPECT_EQ(pseudo_sum(p.base, p.base + 20, size_t(p.size - 20)), 0);
    }
}

TEST_F(vpn_nat, without_renumbering_nothing_is_rewritten)
{
    member(0xC0A80114, 0xFFFFFF00, {nat_adapter("lan", 0xC0A8020A, 0xFFFFFF00)});
    const frame in = packet(6, 0xC0A80101, 0xC0A80114, tcp(filler(10)));
    parsed p(in, 0x0800);
    d.nat_peer_to_tap(p.h, false, 0);
    d.nat_tap_to_peer(p.h, false, 0);
    EXPECT_EQ(frame(p.base, p.base + p.size), in);
}

// Alias mode: the system talks to the alias, the peer sees its own address.
TEST_F(vpn_nat, an_alias_stands_for_the_peer_in_both_directions)
{
    const uint32_t own = 0x0514000A, alias = 0x0A090007, real = 0x05140063;
    const frame ping = packet(1, own, alias, cat({hex("08 00 00 00 12 34 00 01"), filler(16)}));
    {
        parsed p(ping, 0x0800);
        d.nat_tap_to_peer(p.h, true, real);
        frame want = ping;
        nat_put32(want.data() + 16, real);
        fill_sums(want, 0);
        EXPECT_EQ(frame(p.base, p.base + p.size), want);
        EXPECT_EQ(d.alias_pair, std::make_pair(alias, real));
    }
    // The peer's DNS answer names the peer's real address: the system sees
    // the alias there too.
    const frame answer = packet(17, real, own, udp_to(53, 40000, dns_message(0x8180, {dns_rr(1, 1, addr_bytes(real)),
                                                                                    dns_rr(1, 1, addr_bytes(own))})));
    parsed p(answer, 0x0800);
    d.nat_peer_to_tap(p.h, true, alias);
    frame want = answer;
    nat_put32(want.data() + 12, alias);
    nat_put32(want.data() + 28 + 39, alias);
    fill_sums(want, 0);
    EXPECT_EQ(frame(p.base, p.base + p.size), want);
}

// The system's own listing: a link in a namespace of the test's own holds
// the LAN that the lease clashes with. (A veth pair: not every kernel that
// runs the tests has the dummy link type.)
TEST_F(vpn_nat, a_local_link_read_from_the_system_makes_the_member_renumber)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and the ip command";
    netns ns("natlan");
    ASSERT_TRUE(ns.ok());
    ASSERT_TRUE(ns.ip({"link", "add", "d0", "type", "veth", "peer", "name", "d1"}));
    ASSERT_TRUE(ns.ip({"addr", "add", "192.168.1.10/24", "dev", "d0"}));
    ASSERT_TRUE(ns.ip({"link", "set", "d0", "up"}));

    adapter_layer_netdev system_adapters;
    engine_ctx& c = eng.ctx();
    engine_ctx ctx{c.loop, c.cfg, c.st, c.host, c.core, c.ipc, c.clients, c.ses, c.roster_server, c.vlan_server, c.ros, c.peers, c.tun, c.vpn, c.vpn_events, c.peer_vpn, system_adapters, c.watch};
    vpn_domain dom(member_name, std::make_unique<mem_tap>(member_name, seams()), &events, ctx);
    vpn_domain_cfg cfg_lease;
    cfg_lease.roaming = true;
    cfg_lease.lease_ip4 = 0xC0A80114;
    cfg_lease.lease_mask = 0xFFFFFF00;
    log_capture log;
    ns.enter([&] { dom.config(cfg_lease); });
    EXPECT_TRUE(log.contains("vpn: nat, ip conflict resolved 192.168.1.20 -> 10.40.1.20\n")) << log.text();
    EXPECT_NE(dom.addr & 0xFFFFFF00, 0xC0A80100u);

    // A DNS answer from the gateway's LAN names its host in the new numbering.
    const frame in = packet(17, 0xC0A80101, 0xC0A80114,
                            udp_to(53, 40000, dns_message(0x8180, {dns_rr(1, 1, addr_bytes(0xC0A80107))})));
    parsed p(in, 0x0800);
    dom.nat_peer_to_tap(p.h, false, 0);
    EXPECT_EQ(ip4_to_text(nat_get32(p.base + 28 + 39)), "10.40.1.7");
    EXPECT_EQ(pseudo_sum(p.base, p.base + 20, p.size - 20), 0);
    EXPECT_EQ(netlib_checksum(p.base, 20), 0);
}

} // namespace
