// A gateway network's domain in memory, the clock stepped by hand: the
// gateway's probe of its LAN address, the LAN's packets to the members, the
// members' packets onto the LAN through the ARP cache with the frames held
// meanwhile, proxy ARP, and a member's adapter and ARP answers.

#include "client2/engine/engine_fixture.h"
#include "client2/engine/frame_tap.h"
#include "netlib2/arp_frame.h"
#include "support/log_capture.h"

#include <cstring>

namespace {

using frame = std::vector<uint8_t>;

constexpr uint32_t lan_addr = 0xC0A80102;   // 192.168.1.2/24, the gateway's bridge
constexpr uint32_t lan_router = 0xC0A80101; // 192.168.1.1
constexpr uint32_t lan_host = 0xC0A80105;
constexpr uint32_t m1_ip = 0xC0A801A0;      // the members' leases
constexpr uint32_t m2_ip = 0xC0A801A1;
constexpr uint32_t off_ip = 0xC0A801A2;     // a member whose IPv4 is off
const mac_addr m1_mac{0x06, 0x54, 0x4e, 0, 0, 1};
const mac_addr m2_mac{0x06, 0x54, 0x4e, 0, 0, 2};
const mac_addr off_mac{0x06, 0x54, 0x4e, 0, 0, 3};
const mac_addr gw_host_mac{0x52, 0x54, 0, 0xaa, 0xbb, 0xcc};
const mac_addr router_mac{0x52, 0x54, 0, 0xaa, 0xbb, 0x01};
const mac_addr gw_bcast_mac{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Stands in for a member's connection. Packets the domain hands to send_gw_frame are kept in
// arrival order for the tests to compare, and the other two callbacks do nothing. The domain is
// given the address of the double, so it has to outlive the traffic sent to it.
struct member_double : vpn_peer_cb {
    struct packet {
        frame bytes;
        bool broadcast;
    };
    void set_conflict(bool) override {}
    void send_ip_packet(const uint8_t*, uint32_t, uint8_t, uint8_t, bool) override {}
    void send_gw_frame(const uint8_t* p, uint32_t len, uint8_t link_code, bool broadcast) override
    {
        EXPECT_EQ(link_code, 1);
        // The bytes are copied because p belongs to the caller. The comparisons run only after the
        // domain has returned.
        packets.push_back({frame(p, p + len), broadcast});
    }
    std::vector<packet> packets;
};

// Appends in network byte order, high byte first: 0x0800 becomes 08 00.
void gw_put16(frame& f, uint16_t v)
{
    f.push_back(uint8_t(v >> 8));
    f.push_back(uint8_t(v));
}
void gw_put32(frame& f, uint32_t v)
{
    gw_put16(f, uint16_t(v >> 16));
    gw_put16(f, uint16_t(v));
}
uint32_t gw_get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A UDP packet of `total` bytes in all.
frame gw_ip4_packet(uint32_t src, uint32_t dst, size_t total = 36, uint16_t sport = 999, uint16_t dport = 1000)
{
    // 0x45 is IP version 4 with a header of five 32-bit words, so the UDP header starts at byte
    // 20.
    frame f{0x45, 0};
    gw_put16(f, uint16_t(total));
    gw_put32(f, 0);
    // TTL 64, protocol 17 (UDP) and a header checksum left at zero. The UDP checksum below is zero
    // too, so these packets fit only paths that do not verify checksums.
    f.insert(f.end(), {64, 17, 0, 0});
    gw_put32(f, src);
    gw_put32(f, dst);
    gw_put16(f, sport);
    gw_put16(f, dport);
    // The UDP length leaves out the 20-byte IP header: a total of 36 gives 16, which is 8 bytes of
    // UDP header and 8 of payload.
    gw_put16(f, uint16_t(total - 20));
    gw_put16(f, 0);
    // Fills the payload up to the total. The headers take 28 bytes, so a smaller total would cut
    // them off here, and below 20 the UDP length above would wrap around.
    f.resize(total, 0x5a);
    return f;
}

// Puts the 14-byte Ethernet header before the body, with no padding and no trailing checksum. A
// 36-byte packet gives a 50-byte frame, and tests that want LAN padding add it themselves.
frame gw_eth(const mac_addr& dst, const mac_addr& src, uint16_t type, const frame& body)
{
    frame f(dst.begin(), dst.end());
    f.insert(f.end(), src.begin(), src.end());
    gw_put16(f, type);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// Builds an ARP frame as a LAN host would send it: a request goes to the broadcast MAC, another op
// straight to tha. The Ethernet source is the same MAC as the ARP sender.
frame gw_arp_frame(uint16_t op, const mac_addr& sha, uint32_t spa, const mac_addr& tha, uint32_t tpa)
{
    arp_packet a;
    a.op = op;
    std::memcpy(a.sha, sha.data(), 6);
    a.spa = spa;
    std::memcpy(a.tha, tha.data(), 6);
    a.tpa = tpa;
    // 60 bytes is the shortest Ethernet frame without its checksum. What lies behind the ARP
    // packet stays zero.
    frame f(60, 0);
    arp_build_frame(op == ARP_request ? gw_bcast_mac.data() : tha.data(), sha.data(), &a, f.data());
    return f;
}

// The ARP packet of a written frame; op 0 when it is none.
arp_packet arp_of(const frame& f)
{
    arp_packet a;
    a.op = 0;
    // The length is tested first, so the type bytes at 12 and 13 are read only when they exist.
    // 0x0806 is the ARP type.
    if (f.size() >= arp_frame_len && f[12] == 0x08 && f[13] == 0x06)
        arp_read(f.data() + 14, &a);
    return a;
}

// Reads six bytes at an offset: 0 is the frame's destination MAC, 6 its source. The frame must
// hold at least at + 6 bytes.
mac_addr mac_at(const frame& f, size_t at)
{
    mac_addr m;
    std::memcpy(m.data(), f.data() + at, 6);
    return m;
}

class vpn_gateway : public engine_fixture {
protected:
    vpn_gateway()
    {
        // The clock starts well above zero, and the loop runs once before a domain is made. From
        // here tests move time with step_ms.
        stepped_ms = 1000000;
        loop.run_once(0);
        st.vip4_addr = 0x0A000001;
    }
    ~vpn_gateway() override
    {
        // A test that ended before opening a domain leaves dom null. The loop walks a copy of the
        // peer set, so del_peer can change dom->peers without breaking the iteration.
        if (dom)
            for (vpn_peer* p : std::set<vpn_peer*>(dom->peers))
                dom->del_peer(p);
    }

    // What the system lists: the adapter "T" in the bridge "br-lan", which
    // holds the LAN address.
    void lan_listing(uint32_t router = lan_router)
    {
        netdev_info t;
        t.name = "T";
        t.bridge = "br-lan";
        netdev_info br;
        br.name = "br-lan";
        // The address is listed on the bridge only, while the domain is opened on "T". It can be
        // found only by following the bridge name of "T" to "br-lan".
        seams().netdevs = {br, t};
        ip4_adapter a;
        a.name = "br-lan";
        a.address = lan_addr;
        a.mask = 0xFFFFFF00;
        // A router of 0 describes a LAN without a default gateway.
        a.gateway = router;
        seams().ip4_adapters = {a};
    }

    // A gateway domain whose adapter opened; with `answer` the LAN answers
    // its probe, so that it is up.
    void open_gateway(bool answer = true, uint32_t router = lan_router)
    {
        auto t = std::make_unique<frame_tap>();
        // The domain takes ownership of the tap, so the raw pointer is fetched before the move. It
        // is valid as long as this domain lives.
        tap = t.get();
        dom = std::make_unique<vpn_domain>("T", std::move(t), nullptr, eng.ctx());
        vpn_domain_cfg c;
        c.roaming = c.gateway = true;
        dom->config(c);
        // The listing must be in place before enable and finish_jobs, because the domain takes its
        // address, mask and router from it.
        lan_listing(router);
        dom->enable();
        seams().finish_jobs();
        // An ASSERT here leaves only this helper, not the calling test, which would go on with a
        // half-opened domain.
        ASSERT_EQ(dom->state, VPN_setting_up);
        ASSERT_EQ(tap->written.size(), 1u);
        // The probe is kept because its sender MAC is the one the answer has to be sent to.
        probe = arp_of(tap->written[0]);
        if (answer) {
            // The target address is 0 since the probe asked from no address. The answer's sender
            // address, lan_addr, is what matches it to the probe.
            lan(gw_arp_frame(ARP_reply, {2, 0, 0, 0, 0, 2}, lan_addr, mac_of(probe.sha), 0));
            ASSERT_EQ(dom->state, VPN_up);
        }
        // Drops the probe from the record, so tests count written frames from zero.
        tap->written.clear();
    }

    static mac_addr mac_of(const uint8_t* m)
    {
        mac_addr a;
        std::memcpy(a.data(), m, 6);
        return a;
    }

    // Adds a peer whose callbacks end in d, then gives it its address and MAC. With up false the
    // peer is in the domain but its IPv4 is off.
    vpn_peer* member(member_double& d, uint32_t ip, const mac_addr& mac, bool up = true)
    {
        vpn_peer* p = dom->add_peer(&d);
        vpn_peer_cfg c;
        c.l3_ip4_up = up;
        c.log_ip4 = true;
        c.ip4 = ip;
        c.mac = mac;
        dom->set_peer_cfg(p, c);
        return p;
    }

    // A frame from the LAN through the bridge.
    void lan(frame f) { dom->on_frame(f.data(), uint32_t(f.size())); }
    void from_member(vpn_peer* p, const frame& pkt)
    {
        // A member sends the bare IP packet without an Ethernet header. The last argument is the
        // link code, 1 for Ethernet II.
        dom->gw_on_peer_frame(p, pkt.data(), uint32_t(pkt.size()), 1);
    }

    std::unique_ptr<vpn_domain> dom;
    frame_tap* tap = nullptr;
    arp_packet probe;
};

TEST_F(vpn_gateway, the_gateway_takes_its_bridges_address_and_comes_up_at_its_probes_answer_or_timeout)
{
    open_gateway(false);
    EXPECT_EQ(dom->addr, lan_addr);
    EXPECT_EQ(dom->mask, 0xFFFFFF00u);
    EXPECT_EQ(dom->router, lan_router);
    EXPECT_EQ(dom->broadcast, 0xC0A801FFu);
    EXPECT_EQ(dom->network, 0xC0A80100u);
    // The probe asks for the LAN address from no address, at a MAC of the
    // roaming prefix.
    EXPECT_EQ(probe.op, ARP_request);
    EXPECT_EQ(probe.tpa, lan_addr);
    EXPECT_EQ(probe.spa, 0u);
    EXPECT_EQ(std::memcmp(probe.sha, VPN_roam_oui.data(), 3), 0);

    // Unanswered, it asks again every 600 ms until Vpn.UpTimeout.
    cfg.up_timeout = 5;
    step_ms(600);
    EXPECT_EQ(dom->state, VPN_setting_up);
    ASSERT_EQ(tap->written.size(), 1u);
    EXPECT_EQ(arp_of(tap->written[0]).tpa, lan_addr);
    // This brings the time since opening to 5000 ms, where the domain is still setting up. The
    // next 600 ms step, to 5600 ms, brings it up without an answer.
    step_ms(4400);
    EXPECT_EQ(dom->state, VPN_setting_up);
    step_ms(600);
    EXPECT_EQ(dom->state, VPN_up);
    EXPECT_FALSE(dom->gw().arp->probing);
    const size_t probes = tap->written.size();
    // 3000 ms would have room for five more probes at the 600 ms interval.
    step_ms(3000);
    EXPECT_EQ(tap->written.size(), probes) << "no probe after the domain is up";
    EXPECT_EQ(dom->gw().arp->find(lan_addr), nullptr) << "a probe leaves no failed entry";

    // Disabling drops the cache; the next open probes afresh.
    dom->disable();
    EXPECT_EQ(dom->gw().arp, nullptr);
}

TEST_F(vpn_gateway, lan_packets_reach_members_by_mac_and_broadcasts_reach_every_member)
{
    open_gateway();
    member_double d1, d2, doff;
    member(d1, m1_ip, m1_mac);
    member(d2, m2_ip, m2_mac);
    member(doff, off_ip, off_mac, false);
    // One LAN packet for each row. The wanted string joins the labels of the receivers in the
    // order d1, d2, doff, so a packet delivered twice would show as a repeated label.
    struct row {
        const char* what;
        mac_addr to;
        uint32_t dst;
        bool remote_fwd;
        const char* want; // who got it, in order
        bool broadcast;
    } rows[] = {
        {"to a member", m1_mac, m1_ip, false, "1", false},
        {"another member's address at a member's MAC", m1_mac, m2_ip, false, "", false},
        {"the same with remote_fwd4", m1_mac, m2_ip, true, "1", false},
        {"to a MAC of no member", gw_host_mac, m1_ip, false, "", false},
        {"to a member whose IPv4 is off", off_mac, off_ip, false, "", false},
        {"LAN broadcast", gw_bcast_mac, 0xC0A801FF, false, "12", true},
        {"all-ones broadcast", gw_bcast_mac, 0xFFFFFFFF, false, "12", true},
        {"multicast", {0x01, 0, 0x5e, 1, 2, 3}, 0xEF010203, false, "12", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The flag is changed in the live domain's configuration, so the members stay in place
        // from row to row.
        vpn_domain_cfg c = dom->cfg;
        c.remote_fwd4 = r.remote_fwd;
        dom->cfg = c;
        d1.packets.clear(), d2.packets.clear(), doff.packets.clear();
        log_capture log;
        // Padded by the LAN: the members get the IP packet without it.
        frame f = gw_eth(r.to, gw_host_mac, 0x0800, gw_ip4_packet(lan_host, r.dst));
        // 50 bytes grow to 60. The receiver has to cut at the IP header's total length, 36, or the
        // comparison below sees ten extra zeros.
        f.resize(f.size() + 10, 0);
        lan(f);
        std::string got;
        bool bcast = false;
        for (auto [d, n] : {std::pair<member_double*, const char*>{&d1, "1"}, {&d2, "2"}, {&doff, "off"}})
            for (auto& pk : d->packets) {
                got += n;
                bcast = pk.broadcast;
                EXPECT_EQ(pk.bytes, gw_ip4_packet(lan_host, r.dst));
            }
        EXPECT_EQ(got, r.want);
        EXPECT_EQ(bcast, r.broadcast);
        // This compares with the row's own text, so a reworded row must be changed here as well or
        // the log check is silently skipped.
        if (std::string(r.what) == "another member's address at a member's MAC") {
            EXPECT_TRUE(log.contains("vpn: << wrong ip4.dst, 192.168.1.161 vs 192.168.1.160"));
        }
    }
    // The LAN's DHCP answers are not the members' business.
    d1.packets.clear();
    // Ports 67 to 68 mark a DHCP server's answer. It is sent to the broadcast address, which
    // reached both members in the rows above, so only the ports can keep it back.
    lan(gw_eth(gw_bcast_mac, router_mac, 0x0800, gw_ip4_packet(lan_router, 0xFFFFFFFF, 300, 67, 68)));
    EXPECT_TRUE(d1.packets.empty());
}

TEST_F(vpn_gateway, a_members_packets_go_onto_the_lan_once_the_next_hop_resolves_in_order)
{
    open_gateway();
    member_double d1;
    vpn_peer* p = member(d1, m1_ip, m1_mac);
    // A full-sized packet and a small one wait for the host's MAC.
    from_member(p, gw_ip4_packet(m1_ip, lan_host, 1500));
    from_member(p, gw_ip4_packet(m1_ip, lan_host, 40));
    // Two packets wait for the same next hop, yet only one request goes out.
    ASSERT_EQ(tap->written.size(), 1u);
    const arp_packet who = arp_of(tap->written[0]);
    EXPECT_EQ(who.op, ARP_request);
    EXPECT_EQ(who.tpa, lan_host);
    EXPECT_EQ(who.spa, m1_ip) << "asked on the member's behalf";
    EXPECT_EQ(mac_of(who.sha), m1_mac);
    EXPECT_EQ(dom->gw().held_frames(), 2u);

    lan(gw_arp_frame(ARP_reply, gw_host_mac, lan_host, m1_mac, m1_ip));
    // Index 0 is the request, 1 and 2 are the held packets in the order they were sent.
    ASSERT_EQ(tap->written.size(), 3u);
    // The packet size plus the 14-byte Ethernet header: 1500 gives 1514, and 40 gives 54.
    EXPECT_EQ(tap->written[1].size(), 1514u);
    EXPECT_EQ(tap->written[2].size(), 54u);
    for (size_t i : {1, 2}) {
        EXPECT_EQ(mac_at(tap->written[i], 0), gw_host_mac);
        EXPECT_EQ(mac_at(tap->written[i], 6), m1_mac);
        // The destination address lies 16 bytes into the IP header, behind the 14 bytes of
        // Ethernet header.
        EXPECT_EQ(gw_get32(tap->written[i].data() + 14 + 16), lan_host);
    }
    EXPECT_EQ(dom->gw().held_frames(), 0u);
    // Resolved: the next one goes at once.
    from_member(p, gw_ip4_packet(m1_ip, lan_host));
    EXPECT_EQ(tap->written.size(), 4u);
    EXPECT_EQ(mac_at(tap->written[3], 0), gw_host_mac);
}

TEST_F(vpn_gateway, a_members_packets_to_other_networks_go_to_the_default_gateway)
{
    for (uint32_t router : {lan_router, 0u}) {
        SCOPED_TRACE(router);
        open_gateway(true, router);
        member_double d1;
        vpn_peer* p = member(d1, m1_ip, m1_mac);
        from_member(p, gw_ip4_packet(m1_ip, 0x08080808));
        if (router) {
            ASSERT_EQ(tap->written.size(), 1u);
            EXPECT_EQ(arp_of(tap->written[0]).tpa, lan_router);
            lan(gw_arp_frame(ARP_reply, router_mac, lan_router, m1_mac, m1_ip));
            ASSERT_EQ(tap->written.size(), 2u);
            // Only the frame is addressed to the router. The IP destination stays 8.8.8.8.
            EXPECT_EQ(mac_at(tap->written[1], 0), router_mac);
            EXPECT_EQ(gw_get32(tap->written[1].data() + 14 + 16), 0x08080808u);
        } else {
            // Without a router there is no next hop to ask for, so the packet is dropped: no
            // request goes out and nothing is held.
            EXPECT_TRUE(tap->written.empty());
            EXPECT_EQ(dom->gw().held_frames(), 0u);
        }
        // d1 ends with this turn of the loop while the domain lives on, so the member is removed
        // before its callback object goes away.
        dom->del_peer(p);
    }
}

TEST_F(vpn_gateway, a_members_packets_that_break_the_rules_are_dropped_and_group_addresses_need_no_arp)
{
    open_gateway();
    member_double d1, d2;
    vpn_peer* p = member(d1, m1_ip, m1_mac);
    member(d2, m2_ip, m2_mac);
    struct row {
        const char* what;
        frame pkt;
        mac_addr want_dst; // all zero: nothing written
    } rows[] = {
        {"1501 bytes", gw_ip4_packet(m1_ip, 0xFFFFFFFF, 1501), {}},
        {"another member's source", gw_ip4_packet(m2_ip, 0xFFFFFFFF), {}},
        {"not IPv4", frame(40, 0x60), {}},
        {"cut short", frame(12, 0x45), {}},
        {"LAN broadcast", gw_ip4_packet(m1_ip, 0xC0A801FF), gw_bcast_mac},
        {"multicast", gw_ip4_packet(m1_ip, 0xEF010203), {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03}},
        {"multicast, high bit of the group cleared", gw_ip4_packet(m1_ip, 0xEF810203), {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        tap->written.clear();
        from_member(p, r.pkt);
        if (r.want_dst == mac_addr{}) {
            EXPECT_TRUE(tap->written.empty());
            continue;
        }
        ASSERT_EQ(tap->written.size(), 1u);
        EXPECT_EQ(mac_at(tap->written[0], 0), r.want_dst);
        EXPECT_EQ(mac_at(tap->written[0], 6), m1_mac);
    }
    // Link code 0 (not Ethernet II) is not carried.
    tap->written.clear();
    frame pkt = gw_ip4_packet(m1_ip, 0xFFFFFFFF);
    // The same packet is a valid broadcast from this member, so the link code alone decides here.
    dom->gw_on_peer_frame(p, pkt.data(), uint32_t(pkt.size()), 0);
    EXPECT_TRUE(tap->written.empty());
}

TEST_F(vpn_gateway, frames_held_for_a_next_hop_are_capped_and_dropped_when_it_fails)
{
    open_gateway();
    member_double d1;
    vpn_peer* p = member(d1, m1_ip, m1_mac);
    log_capture log;
    for (size_t i = 0; i < vpn_domain_gw::held_per_hop_max + 5; ++i)
        from_member(p, gw_ip4_packet(m1_ip, lan_host));
    // Five more packets were sent than one hop may hold, and the surplus is discarded, not queued.
    EXPECT_EQ(dom->gw().held_frames(), vpn_domain_gw::held_per_hop_max);
    EXPECT_TRUE(log.contains("frames wait for 192.168.1.5 already"));
    // Every other next hop together stops at the total.
    for (uint32_t h = 0; dom->gw().held_frames() < vpn_domain_gw::held_max; ++h)
        from_member(p, gw_ip4_packet(m1_ip, 0xC0A80110 + h % 64));
    from_member(p, gw_ip4_packet(m1_ip, 0xC0A80150));
    EXPECT_EQ(dom->gw().held_frames(), vpn_domain_gw::held_max);

    tap->written.clear();
    // After 600 ms without an answer the next hops fail, and the frames held for them are dropped
    // with them.
    step_ms(600);
    EXPECT_EQ(dom->gw().held_frames(), 0u);
    for (const frame& f : tap->written)
        EXPECT_EQ(arp_of(f).op, ARP_request) << "nothing but requests went out";
    // The failed host is dropped at once for Arp.Incomplete.
    tap->written.clear();
    log.clear();
    from_member(p, gw_ip4_packet(m1_ip, lan_host));
    // The failure is remembered, so the packet neither waits nor starts a new request.
    EXPECT_TRUE(tap->written.empty());
    EXPECT_EQ(dom->gw().held_frames(), 0u);
    EXPECT_TRUE(log.contains("vpn: l3, no mac for 192.168.1.5, discard packet"));
}

TEST_F(vpn_gateway, lan_hosts_asking_for_a_member_get_its_mac_and_are_learned)
{
    open_gateway();
    member_double d1, doff;
    vpn_peer* p = member(d1, m1_ip, m1_mac);
    member(doff, off_ip, off_mac, false);

    // The target MAC is left zero, as it is what the asker wants to know.
    lan(gw_arp_frame(ARP_request, gw_host_mac, lan_host, {}, m1_ip));
    ASSERT_EQ(tap->written.size(), 1u);
    const frame& f = tap->written[0];
    // The answer goes to the asker alone, and both the frame and the ARP packet carry the member's
    // MAC, not the gateway's.
    EXPECT_EQ(mac_at(f, 0), gw_host_mac);
    EXPECT_EQ(mac_at(f, 6), m1_mac);
    const arp_packet a = arp_of(f);
    EXPECT_EQ(a.op, ARP_reply);
    EXPECT_EQ(a.spa, m1_ip);
    EXPECT_EQ(mac_of(a.sha), m1_mac);
    EXPECT_EQ(a.tpa, lan_host);
    EXPECT_EQ(mac_of(a.tha), gw_host_mac);
    // The asker's MAC is known now: the member's packet goes at once.
    from_member(p, gw_ip4_packet(m1_ip, lan_host));
    ASSERT_EQ(tap->written.size(), 2u);
    EXPECT_EQ(mac_at(tap->written[1], 0), gw_host_mac);

    // No answer for strangers, members without IPv4, or replies.
    tap->written.clear();
    lan(gw_arp_frame(ARP_request, gw_host_mac, lan_host, {}, 0xC0A801F0));
    lan(gw_arp_frame(ARP_request, gw_host_mac, lan_host, {}, off_ip));
    lan(gw_arp_frame(ARP_reply, gw_host_mac, lan_host, m1_mac, m1_ip));
    EXPECT_TRUE(tap->written.empty());
}

// ---- A member's side.

constexpr uint32_t lease = 0x0A4D00AA; // 10.77.0.170/24
constexpr uint32_t gw_vip = 0x0A000009;

// Reuses the tap, the member helper and the teardown of the gateway fixture, but opens the domain
// in the other role: roaming with a lease, and one peer that is the gateway.
class vpn_member : public vpn_gateway {
protected:
    void open_member()
    {
        auto t = std::make_unique<frame_tap>();
        tap = t.get();
        dom = std::make_unique<vpn_domain>("T", std::move(t), nullptr, eng.ctx());
        vpn_domain_cfg c;
        c.roaming = true;
        // The address comes from the configured lease, so no adapter listing is set up as it is
        // for a gateway.
        c.lease_ip4 = lease;
        c.lease_mask = 0xFFFFFF00;
        c.subnets = {{0xC6336400, 0xFFFFFF00}}; // 198.51.100.0/24
        dom->config(c);
        dom->enable();
        seams().finish_jobs();
        gw = member(gwd, gw_vip, {});
    }
    void adapter(frame f) { dom->on_frame(f.data(), uint32_t(f.size())); }
    mac_addr own() const { return dom->adapter_mac(); }

    member_double gwd;
    vpn_peer* gw = nullptr;
};

TEST_F(vpn_member, the_members_adapter_sends_its_own_packets_to_the_gateway)
{
    open_member();
    ASSERT_EQ(dom->addr, lease);
    const mac_addr any{0x7a, 0x79, 10, 77, 0, 1};
    adapter(gw_eth(any, own(), 0x0800, gw_ip4_packet(lease, 0xC6336408)));
    adapter(gw_eth(gw_bcast_mac, own(), 0x0800, gw_ip4_packet(lease, 0x0A4D00FF)));
    adapter(gw_eth(any, own(), 0x0800, gw_ip4_packet(0x0A4D00AB, 0xC6336408)));
    ASSERT_EQ(gwd.packets.size(), 2u);
    EXPECT_EQ(gwd.packets[0].bytes, gw_ip4_packet(lease, 0xC6336408));
    EXPECT_FALSE(gwd.packets[0].broadcast);
    EXPECT_TRUE(gwd.packets[1].broadcast);

    // A second peer in a member's domain stops everything.
    member_double other;
    // With two peers the domain cannot tell which one is the gateway, so a packet that went
    // through before is now discarded.
    member(other, 0x0A00000A, {});
    log_capture log;
    adapter(gw_eth(any, own(), 0x0800, gw_ip4_packet(lease, 0xC6336408)));
    EXPECT_EQ(gwd.packets.size(), 2u);
    EXPECT_TRUE(log.contains("vpn: ip4, 2 gateways in the domain, discard packet\n")) << log.text();
}

TEST_F(vpn_member, the_gateways_packets_reach_the_adapter_when_they_are_for_it)
{
    open_member();
    struct row {
        const char* what;
        uint32_t dst;
        mac_addr want_dst; // all zero: dropped
    } rows[] = {
        {"to the member", lease, own()},
        {"to another address", 0x0A4D00AB, {}},
        {"broadcast", 0x0A4D00FF, gw_bcast_mac},
        {"multicast", 0xEF010203, {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        tap->written.clear();
        // The helper's name aside, this packet comes from the gateway, the only peer here.
        from_member(gw, gw_ip4_packet(0x0A4D0001, r.dst));
        if (r.want_dst == mac_addr{}) {
            EXPECT_TRUE(tap->written.empty());
            continue;
        }
        ASSERT_EQ(tap->written.size(), 1u);
        EXPECT_EQ(mac_at(tap->written[0], 0), r.want_dst);
        // The source MAC is 7a:79 followed by the gateway's address, 10.0.0.9.
        EXPECT_EQ(mac_at(tap->written[0], 6), (mac_addr{0x7a, 0x79, 10, 0, 0, 9}));
    }
}

TEST_F(vpn_member, the_members_system_is_answered_for_the_lan_and_the_routed_subnets)
{
    open_member();
    struct row {
        uint32_t target;
        bool answered;
    } rows[] = {
        {0x0A4D0001, true},  // the LAN's router
        {0xC6336408, true},  // in a routed subnet
        {0xA9FE0001, false}, // link-local
        {0x08080808, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.target);
        tap->written.clear();
        // Asks as the member's own system does, from the adapter's MAC and the lease.
        adapter(gw_arp_frame(ARP_request, own(), lease, {}, r.target));
        ASSERT_EQ(tap->written.size(), r.answered ? 1u : 0u);
        if (!r.answered)
            continue;
        const arp_packet a = arp_of(tap->written[0]);
        EXPECT_EQ(a.op, ARP_reply);
        EXPECT_EQ(a.spa, r.target);
        EXPECT_EQ(mac_of(a.sha), (mac_addr{0x7a, 0x79, uint8_t(r.target >> 24), uint8_t(r.target >> 16),
                                           uint8_t(r.target >> 8), uint8_t(r.target)}));
    }
}

} // namespace
