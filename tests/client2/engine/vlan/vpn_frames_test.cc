// The frame paths of layer-3 and layer-2 domains in memory: an adapter that
// keeps what the domain writes and peers that keep what the domain hands
// them. Tables of frames for the address checks, broadcast and multicast,
// the forwarding flags, IPv6, the size limits and the layer-2 learning.

#include "../engine_fixture.h"
#include "../frame_tap.h"
#include "support/log_capture.h"

#include <cstring>

namespace {

using frame = std::vector<uint8_t>;

// A peer of the domain: keeps what it is handed; `on_send` runs inside a
// send, as a peer placed again meanwhile would.
struct vpn_peer_double : vpn_peer_cb {
    // The name ends up in the domain's log lines and in the strings that receivers() builds.
    explicit vpn_peer_double(std::string n) : id(std::move(n)) {}
    struct packet {
        frame bytes;
        // In these tests link code 1 stands for Ethernet II, and network code 0 for IPv4 and 2 for
        // IPv6.
        uint8_t link_code, net_code;
        bool broadcast;
    };
    void set_conflict(bool) override {}
    void send_ip_packet(const uint8_t* p, uint32_t len, uint8_t link_code, uint8_t net_code, bool broadcast) override
    {
        // The bytes are copied, because the pointer is only good for the duration of the call.
        packets.push_back({frame(p, p + len), link_code, net_code, broadcast});
        // The packet is recorded before the hook runs, so it counts even if the hook changes the
        // domain's tables.
        if (on_send)
            on_send();
    }
    // Whole layer-2 frames are kept apart from IP packets, so a test can tell which path
    // delivered.
    void send_eth_frame(const uint8_t* f, uint32_t len) override { frames.emplace_back(f, f + len); }
    std::string name() const override { return id; }

    std::string id;
    std::vector<packet> packets;
    std::vector<frame> frames;
    std::function<void()> on_send;
};

constexpr uint32_t own4 = 0x05010203; // 5.1.2.3/8
constexpr uint32_t vpn_ip_a = 0x05010204;
constexpr uint32_t vpn_ip_b = 0x05010205;
constexpr uint32_t ip_c = 0x05010206; // IPv4 off for this peer

const std::array<uint8_t, 16> link_local{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const std::array<uint8_t, 16> all_nodes{0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const std::array<uint8_t, 16> stranger6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};

mac_addr peer_mac(uint32_t v4)
{
    return {0x7a, 0x79, uint8_t(v4 >> 24), uint8_t(v4 >> 16), uint8_t(v4 >> 8), uint8_t(v4)};
}
const mac_addr own_mac = peer_mac(own4);
const mac_addr vpn_bcast_mac{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

void vpn_put16(frame& f, uint16_t v)
{
    // High byte first, the network order of the headers built below: 0x0800 becomes 08 00.
    f.push_back(uint8_t(v >> 8));
    f.push_back(uint8_t(v));
}
void vpn_put32(frame& f, uint32_t v)
{
    vpn_put16(f, uint16_t(v >> 16));
    vpn_put16(f, uint16_t(v));
}

// A UDP header from port 999 to port 1000 and `payload` bytes.
void put_udp(frame& f, size_t payload)
{
    vpn_put16(f, 999);
    vpn_put16(f, 1000);
    // The UDP length counts its own 8-byte header, so the default payload of 8 gives 16.
    vpn_put16(f, uint16_t(8 + payload));
    vpn_put16(f, 0);
    f.resize(f.size() + payload, 0x5a);
}

// A UDP packet with `payload` bytes, IPv4 or IPv6.
frame vpn_ip4_packet(uint32_t src, uint32_t dst, size_t payload = 8)
{
    // Version 4 and a header of five 32-bit words, 20 bytes without options.
    frame f{0x45, 0};
    // The total length is 20 bytes of IPv4 header, 8 of UDP and the payload: 36 by default. The
    // domain cuts padding off by this field.
    vpn_put16(f, uint16_t(28 + payload));
    vpn_put32(f, 0);
    // Time to live 64, protocol 17 for UDP and a header checksum left at zero, which does not stop
    // the packets from passing.
    f.insert(f.end(), {64, 17, 0, 0});
    vpn_put32(f, src);
    vpn_put32(f, dst);
    put_udp(f, payload);
    return f;
}

frame ip6_packet(const std::array<uint8_t, 16>& src, const std::array<uint8_t, 16>& dst, size_t payload = 8)
{
    frame f{0x60, 0, 0, 0};
    // Unlike IPv4's total length, this field leaves out the IPv6 header itself, 40 bytes, so it is
    // 16 by default.
    vpn_put16(f, uint16_t(8 + payload));
    f.insert(f.end(), {17, 64});
    f.insert(f.end(), src.begin(), src.end());
    f.insert(f.end(), dst.begin(), dst.end());
    put_udp(f, payload);
    return f;
}

// A 14-byte header, two addresses and the type, in front of the body. There is no frame checksum
// at the end, and a short body is not padded.
frame vpn_eth(const mac_addr& dst, const mac_addr& src, uint16_t type, const frame& body)
{
    frame f(dst.begin(), dst.end());
    f.insert(f.end(), src.begin(), src.end());
    vpn_put16(f, type);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// Frames enter on one side and are looked for on the other: from_adapter() feeds on_frame(), and
// the doubles show what the peers got, while on_peer_frame() and l2_on_peer_frame() feed the other
// direction, which ends in tap->written. Jobs are needed only to open the adapter; the frames
// themselves pass within the call.
class vpn_frames : public engine_fixture {
protected:
    vpn_frames()
    {
        // Set before a domain is made, so that the adapter's MAC becomes own_mac.
        st.vip4_addr = own4;
        st.bits = 0x20; // IPv6 carried
    }

    // A domain with its adapter open: layer 3 at 5.1.2.3/8 and the own
    // virtual IPv6 address, or layer 2; `flags` sets the forwarding flags.
    void make_domain(bool l2, void (*flags)(vpn_domain_cfg&) = nullptr)
    {
        auto t = std::make_unique<frame_tap>();
        // The pointer is taken before the adapter moves into the domain, which owns it from then
        // on. It is good until the next make_domain() replaces the domain.
        tap = t.get();
        dom = std::make_unique<vpn_domain>("T", std::move(t), nullptr, eng.ctx());
        vpn_domain_cfg c;
        c.l2 = l2;
        c.ip4 = own4;
        c.mask = 0xff000000;
        c.ip6 = vip6(own4);
        // 96 bits of prefix leave the last 32 for the IPv4 address inside vip6().
        c.prefix = 96;
        // Applied after the defaults, so a test can override them, and before config() passes them
        // to the domain.
        if (flags)
            flags(c);
        dom->config(c);
        dom->enable();
        seams().finish_jobs();
        // A failing ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_EQ(dom->state, VPN_up);
    }

    // A peer as the placing makes it: keyed by `v4`, IPv4 and IPv6 on
    // (IPv4 off for ip_c), layer-2 frames taken.
    vpn_peer* add(vpn_peer_double& d, uint32_t v4, bool log = false)
    {
        // The record is made first and has no key until set_peer_cfg() places it.
        vpn_peer* p = dom->add_peer(&d);
        vpn_peer_cfg c;
        c.eth_mode = true;
        // Only the one address ip_c turns IPv4 off; a neighbour such as ip_c + 1 has it on.
        c.l3_ip4_up = v4 != ip_c;
        c.l3_ip6_up = true;
        c.log_ip4 = c.log_ip6 = log;
        c.ip4 = v4;
        c.ip6 = vip6(v4);
        dom->set_peer_cfg(p, c);
        return p;
    }

    // The frame is taken by value, so the domain works on a buffer of its own and the test can
    // compare its original afterwards.
    void from_adapter(frame f) { dom->on_frame(f.data(), uint32_t(f.size())); }

    ~vpn_frames() override
    {
        // A copy of the set is walked, because del_peer() removes from dom->peers and would spoil
        // an iteration over it.
        if (dom)
            for (vpn_peer* p : std::set<vpn_peer*>(dom->peers))
                dom->del_peer(p);
    }

    std::unique_ptr<vpn_domain> dom;
    frame_tap* tap = nullptr;
};

size_t log_count(const log_capture& log, const std::string& needle)
{
    const std::string t = log.text();
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping hits would be counted too.
    for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1))
        n++;
    return n;
}

// Who got the packet ("" none, else the peers' names in order) and with
// which broadcast flag.
std::string receivers(std::initializer_list<vpn_peer_double*> peers, bool* broadcast = nullptr)
{
    // A name is added once per packet, so a second packet for A shows as "AA". The order is that
    // of the argument list, not of arrival, and the flag is that of the last packet visited.
    std::string out;
    for (vpn_peer_double* p : peers)
        for (auto& pk : p->packets) {
            out += p->id;
            if (broadcast)
                *broadcast = pk.broadcast;
        }
    return out;
}

TEST_F(vpn_frames, l3_adapter_ip4_frames_reach_the_peer_named_by_the_mac)
{
    struct row {
        const char* name;
        uint32_t src, dst;
        mac_addr to;
        bool local_fwd, remote_fwd;
        const char* want;
        bool broadcast;
    } rows[] = {
        {"unicast", own4, vpn_ip_a, peer_mac(vpn_ip_a), false, false, "A", false},
        {"mac names a, address another", own4, 0x05090909, peer_mac(vpn_ip_a), false, false, "", false},
        {"... passes with remote forwarding", own4, 0x05090909, peer_mac(vpn_ip_a), false, true, "A", false},
        {"foreign source", 0x05070707, vpn_ip_a, peer_mac(vpn_ip_a), false, false, "", false},
        {"... passes with local forwarding", 0x05070707, vpn_ip_a, peer_mac(vpn_ip_a), true, false, "A", false},
        {"mac nobody owns", own4, vpn_ip_a, peer_mac(0x05080808), false, false, "", false},
        {"peer with IPv4 off", own4, ip_c, peer_mac(ip_c), false, false, "", false},
        {"domain broadcast", own4, 0x05ffffff, vpn_bcast_mac, false, false, "AB", true},
        {"limited broadcast", own4, 0xffffffff, vpn_bcast_mac, false, false, "AB", true},
        {"multicast", own4, 0xe0000016, {0x01, 0x00, 0x5e, 0, 0, 0x16}, false, false, "AB", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // make_domain() takes a plain function pointer, which a lambda can become only without
        // captures. The statics carry the row's flags into it and are set anew for each row.
        static bool lf, rf;
        lf = r.local_fwd, rf = r.remote_fwd;
        make_domain(false, [](vpn_domain_cfg& c) { c.local_fwd4 = lf, c.remote_fwd4 = rf; });
        vpn_peer_double a("A"), b("B"), c("C");
        add(a, vpn_ip_a), add(b, vpn_ip_b), add(c, ip_c);
        frame pkt = vpn_ip4_packet(r.src, r.dst);
        frame f = vpn_eth(r.to, own_mac, 0x0800, pkt);
        f.resize(f.size() + 6); // Ethernet padding stays behind
        // Starts as the opposite of the expected value, so a flag that nobody writes would fail
        // the comparison.
        bool bcast = !r.broadcast;
        EXPECT_EQ(receivers({&a, &b, &c}, &bcast), "");
        from_adapter(f);
        EXPECT_EQ(receivers({&a, &b, &c}, &bcast), r.want);
        if (*r.want) {
            // An IPv4 multicast reaches the same peers as a broadcast but comes without the flag.
            EXPECT_EQ(bcast, r.broadcast);
            const auto& got = (a.packets.empty() ? b : a).packets.front();
            EXPECT_EQ(got.bytes, pkt) << "the IP packet, without header or padding";
            EXPECT_EQ(got.link_code, 1);
            EXPECT_EQ(got.net_code, 0);
        }
        // The doubles end with this pass, so the domain has to let go of them first.
        for (vpn_peer* p : std::set<vpn_peer*>(dom->peers))
            dom->del_peer(p);
    }
}

TEST_F(vpn_frames, l3_adapter_ip6_frames_pass_the_address_checks_or_the_forwarding_flags)
{
    const auto own6 = vip6(own4);
    // The same pairs as for IPv4, with two differences: a link-local source passes without local
    // forwarding, and a multicast reaches C too, since only its IPv4 is off.
    struct row {
        const char* name;
        std::array<uint8_t, 16> src, dst;
        mac_addr to;
        bool local_fwd, remote_fwd, ip6_on;
        const char* want;
    } rows[] = {
        {"unicast", own6, vip6(vpn_ip_a), peer_mac(vpn_ip_a), false, false, true, "A"},
        {"link-local source", link_local, vip6(vpn_ip_a), peer_mac(vpn_ip_a), false, false, true, "A"},
        {"foreign source", stranger6, vip6(vpn_ip_a), peer_mac(vpn_ip_a), false, false, true, ""},
        {"... passes with local forwarding", stranger6, vip6(vpn_ip_a), peer_mac(vpn_ip_a), true, false, true, "A"},
        {"another destination", own6, stranger6, peer_mac(vpn_ip_a), false, false, true, ""},
        {"... passes with remote forwarding", own6, stranger6, peer_mac(vpn_ip_a), false, true, true, "A"},
        {"multicast to every peer", own6, all_nodes, {0x33, 0x33, 0, 0, 0, 1}, false, false, true, "ABC"},
        {"IPv6 off", own6, vip6(vpn_ip_a), peer_mac(vpn_ip_a), false, false, false, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        static bool lf, rf;
        lf = r.local_fwd, rf = r.remote_fwd;
        // Bit 0x20 decides whether IPv6 is carried at all; without it even the ordinary unicast
        // goes nowhere.
        st.bits = r.ip6_on ? 0x20 : 0;
        make_domain(false, [](vpn_domain_cfg& c) { c.local_fwd6 = lf, c.remote_fwd6 = rf; });
        vpn_peer_double a("A"), b("B"), c("C");
        add(a, vpn_ip_a), add(b, vpn_ip_b), add(c, ip_c);
        frame pkt = ip6_packet(r.src, r.dst);
        from_adapter(vpn_eth(r.to, own_mac, 0x86DD, pkt));
        bool bcast = false;
        EXPECT_EQ(receivers({&a, &b, &c}, &bcast), r.want);
        if (*r.want) {
            // Ethernet addresses of IPv6 multicast begin with 33:33. Here, unlike IPv4, a
            // multicast is handed on with the broadcast flag.
            EXPECT_EQ(bcast, r.to[0] == 0x33);
            EXPECT_EQ(a.packets.front().bytes, pkt);
            EXPECT_EQ(a.packets.front().net_code, 2);
        }
        for (vpn_peer* p : std::set<vpn_peer*>(dom->peers))
            dom->del_peer(p);
    }
}

TEST_F(vpn_frames, l3_adapter_frames_of_other_kinds_and_wrong_sources)
{
    make_domain(false);
    vpn_peer_double a("A");
    // Logging is switched on for this peer, which produces the line with the addresses, protocol
    // and length.
    add(a, vpn_ip_a, true);
    log_capture log;
    // Another source MAC is logged and still carried.
    from_adapter(vpn_eth(peer_mac(vpn_ip_a), {2, 0, 0, 0, 0, 1}, 0x0800, vpn_ip4_packet(own4, vpn_ip_a)));
    EXPECT_EQ(a.packets.size(), 1u);
    EXPECT_TRUE(log.contains("vpn: << wrong eth.src, 02:00:00:00:00:01 vs 7a:79:05:01:02:03"));
    // Protocol 17 and the total length 36, that is 20 + 8 + 8, then the address of the peer that
    // took the packet.
    EXPECT_TRUE(log.contains("vpn: << ip4, 02:00:00:00:00:01 7a:79:05:01:02:04, 5.1.2.3 5.1.2.4, 17, 36 via 5.1.2.4"));
    // A cut IPv4 packet, an unknown type and IPv6 in 802.3 framing go nowhere.
    frame cut = vpn_eth(peer_mac(vpn_ip_a), own_mac, 0x0800, vpn_ip4_packet(own4, vpn_ip_a));
    // The header still announces 36 bytes but only 32 are left.
    cut.resize(cut.size() - 4);
    from_adapter(cut);
    from_adapter(vpn_eth(peer_mac(vpn_ip_a), own_mac, 0x88b5, frame(46)));
    // The LLC bytes aa aa 03, three zero bytes and the type of IPv6.
    frame snap{0xaa, 0xaa, 0x03, 0, 0, 0, 0x86, 0xdd};
    frame p6 = ip6_packet(vip6(own4), vip6(vpn_ip_a));
    snap.insert(snap.end(), p6.begin(), p6.end());
    // The type field holds a length instead, 8 + 56 = 64. Values this small mark 802.3 framing.
    from_adapter(vpn_eth(peer_mac(vpn_ip_a), own_mac, uint16_t(snap.size()), snap));
    EXPECT_EQ(a.packets.size(), 1u);
}

TEST_F(vpn_frames, a_send_that_changes_the_tables_ends_the_broadcast)
{
    make_domain(false);
    vpn_peer_double a("A"), b("B"), c("C");
    add(a, vpn_ip_a), add(b, vpn_ip_b), add(c, ip_c + 1);
    vpn_peer* pc = nullptr;
    for (vpn_peer* p : dom->peers)
        if (p->cb == &c)
            pc = p;
    // A's send places C again.
    a.on_send = [&] { dom->set_peer_cfg(pc, pc->cfg); };
    from_adapter(vpn_eth(vpn_bcast_mac, own_mac, 0x0800, vpn_ip4_packet(own4, 0xffffffff)));
    // Placing C again alters the table that the broadcast is walking, so the walk stops after the
    // send to A. B and C miss this one packet; going on could use an iterator that is no longer
    // good.
    EXPECT_EQ(receivers({&a, &b, &c}), "A");
    a.on_send = nullptr;
    from_adapter(vpn_eth(vpn_bcast_mac, own_mac, 0x0800, vpn_ip4_packet(own4, 0xffffffff)));
    EXPECT_EQ(receivers({&a, &b, &c}), "AABC");
}

TEST_F(vpn_frames, l3_peer_packets_become_frames_on_the_adapter)
{
    // Seen from the peer the flags change sides: a foreign source needs remote forwarding and a
    // foreign destination local forwarding. The largest packet is 20 + 8 + 1472 = 1500 bytes. A
    // group's MAC takes only 23 bits of the address, so 0x81 in the second byte becomes 0x01. The
    // flags set here are the IPv4 ones, so they do not touch the IPv6 rows.
    struct row {
        const char* name;
        frame packet;
        uint8_t link_code, net_code;
        bool local_fwd, remote_fwd;
        mac_addr want_dst; // all zero: nothing written
        mac_addr want_src;
    } rows[] = {
        {"unicast", vpn_ip4_packet(vpn_ip_a, own4), 1, 0, false, false, own_mac, peer_mac(vpn_ip_a)},
        {"foreign source", vpn_ip4_packet(0x05070707, own4), 1, 0, false, false, {}, {}},
        {"... passes with remote forwarding", vpn_ip4_packet(0x05070707, own4), 1, 0, false, true, own_mac, peer_mac(vpn_ip_a)},
        {"foreign destination", vpn_ip4_packet(vpn_ip_a, 0x05090909), 1, 0, false, false, {}, {}},
        {"... passes with local forwarding", vpn_ip4_packet(vpn_ip_a, 0x05090909), 1, 0, true, false, own_mac, peer_mac(vpn_ip_a)},
        {"domain broadcast", vpn_ip4_packet(vpn_ip_a, 0x05ffffff), 1, 0, false, false, vpn_bcast_mac, peer_mac(vpn_ip_a)},
        {"mDNS group, not answered", vpn_ip4_packet(vpn_ip_a, 0xe00000fb), 1, 0, false, false,
         {0x01, 0x00, 0x5e, 0, 0, 0xfb}, peer_mac(vpn_ip_a)},
        {"group with the top bit of its second byte", vpn_ip4_packet(vpn_ip_a, 0xe0810203), 1, 0, false, false,
         {0x01, 0x00, 0x5e, 0x01, 0x02, 0x03}, peer_mac(vpn_ip_a)},
        {"largest packet", vpn_ip4_packet(vpn_ip_a, own4, 1472), 1, 0, false, false, own_mac, peer_mac(vpn_ip_a)},
        {"one byte too long", vpn_ip4_packet(vpn_ip_a, own4, 1473), 1, 0, false, false, {}, {}},
        {"link code other than Ethernet II", vpn_ip4_packet(vpn_ip_a, own4), 3, 0, false, false, {}, {}},
        {"network code 1", vpn_ip4_packet(vpn_ip_a, own4), 1, 1, false, false, {}, {}},
        {"not IPv4", ip6_packet(vip6(vpn_ip_a), vip6(own4)), 1, 0, false, false, {}, {}},
        {"ip6 from the peer", ip6_packet(vip6(vpn_ip_a), vip6(own4)), 1, 2, false, false, own_mac, peer_mac(vpn_ip_a)},
        {"ip6 from link-local", ip6_packet(link_local, vip6(own4)), 1, 2, false, false, own_mac, peer_mac(vpn_ip_a)},
        {"ip6 foreign source", ip6_packet(stranger6, vip6(own4)), 1, 2, false, false, {}, {}},
        {"ip6 foreign destination", ip6_packet(vip6(vpn_ip_a), stranger6), 1, 2, false, false, {}, {}},
        {"ip6 multicast", ip6_packet(link_local, all_nodes), 1, 2, false, false, {0x33, 0x33, 0, 0, 0, 1},
         peer_mac(vpn_ip_a)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        static bool lf, rf;
        lf = r.local_fwd, rf = r.remote_fwd;
        make_domain(false, [](vpn_domain_cfg& c) { c.local_fwd4 = lf, c.remote_fwd4 = rf; });
        vpn_peer_double a("A");
        vpn_peer* p = add(a, vpn_ip_a);
        dom->on_peer_frame(p, r.packet.data(), uint32_t(r.packet.size()), r.link_code, r.net_code);
        if (r.want_dst == mac_addr{}) {
            EXPECT_TRUE(tap->written.empty());
        } else {
            ASSERT_EQ(tap->written.size(), 1u);
            const frame& f = tap->written[0];
            EXPECT_EQ(frame(f.begin(), f.begin() + 6), frame(r.want_dst.begin(), r.want_dst.end()));
            // The source MAC is made from the peer's own address, also when forwarding let a
            // foreign source address through.
            EXPECT_EQ(frame(f.begin() + 6, f.begin() + 12), frame(r.want_src.begin(), r.want_src.end()));
            EXPECT_EQ(f[12] << 8 | f[13], r.net_code == 2 ? 0x86DD : 0x0800);
            // The packet follows the 14-byte header unchanged.
            EXPECT_EQ(frame(f.begin() + 14, f.end()), r.packet);
        }
        dom->del_peer(p);
    }
}

TEST_F(vpn_frames, l3_peer_packets_are_dropped_for_a_conflict_or_a_peer_with_ip_off)
{
    make_domain(false);
    vpn_peer_double a("A"), a2("A2"), c("C");
    vpn_peer* pa = add(a, vpn_ip_a);
    vpn_peer* pa2 = add(a2, vpn_ip_a);
    vpn_peer* pc = add(c, ip_c);
    ASSERT_TRUE(pa->l3_conflict);
    frame pkt = vpn_ip4_packet(vpn_ip_a, own4);
    dom->on_peer_frame(pa, pkt.data(), uint32_t(pkt.size()), 1, 0);
    pkt = vpn_ip4_packet(ip_c, own4);
    // This peer has no conflict; it is refused because its IPv4 is off.
    dom->on_peer_frame(pc, pkt.data(), uint32_t(pkt.size()), 1, 0);
    EXPECT_TRUE(tap->written.empty());
    dom->del_peer(pa2);
    pkt = vpn_ip4_packet(vpn_ip_a, own4);
    dom->on_peer_frame(pa, pkt.data(), uint32_t(pkt.size()), 1, 0);
    EXPECT_EQ(tap->written.size(), 1u) << "the conflict ended";
}

TEST_F(vpn_frames, malformed_peer_packets_are_logged_a_few_times_a_second)
{
    make_domain(false);
    vpn_peer_double a("A");
    vpn_peer* p = add(a, vpn_ip_a);
    frame bad = vpn_ip4_packet(vpn_ip_a, own4);
    // Version 4 with a length of four words, 16 bytes.
    bad[0] = 0x44; // a header shorter than 20 bytes
    log_capture log;
    for (int i = 0; i < 100; ++i)
        dom->on_peer_frame(p, bad.data(), uint32_t(bad.size()), 1, 0);
    EXPECT_TRUE(tap->written.empty());
    // All hundred packets are dropped but only eight are logged. The count relies on the loop
    // running within one interval of the limiter.
    EXPECT_EQ(log_count(log, "vpn: >> malformed ip4 packet from A"), 8u);
}

// Layer 2: whole frames, flooding and learning.

frame l2_frame(const mac_addr& dst, const mac_addr& src, size_t len = 60)
{
    // The default of 60 bytes is 14 of header and 46 of body. len must be at least 14, or the
    // subtraction wraps around.
    frame f = vpn_eth(dst, src, 0x88b5, frame(len - 14, 0x11));
    return f;
}

// Bit 0x02 in the first byte marks locally administered addresses, and the lowest bit is clear, so
// these are unicast and can be learned.
const mac_addr host_x{0x02, 0, 0, 0, 0, 0x0a};
const mac_addr host_y{0x02, 0, 0, 0, 0, 0x0b};
const mac_addr local_host{0x02, 0, 0, 0, 0, 0x01};

TEST_F(vpn_frames, l2_frames_flood_until_the_destination_was_learned)
{
    make_domain(true);
    vpn_peer_double a("A"), b("B");
    vpn_peer* pa = add(a, vpn_ip_a);
    vpn_peer* pb = add(b, vpn_ip_b);
    // The two totals side by side: "43" means four frames at A and three at B. They add up over
    // the whole test.
    auto counts = [&] { return std::to_string(a.frames.size()) + std::to_string(b.frames.size()); };

    from_adapter(l2_frame(host_x, local_host));
    EXPECT_EQ(counts(), "11") << "unknown unicast floods";
    from_adapter(l2_frame(vpn_bcast_mac, local_host));
    from_adapter(l2_frame({0x01, 0x00, 0x5e, 0, 0, 1}, local_host));
    EXPECT_EQ(counts(), "33") << "broadcast and multicast flood";

    log_capture log;
    frame from_x = l2_frame(local_host, host_x);
    dom->l2_on_peer_frame(pa, from_x.data(), uint32_t(from_x.size()));
    dom->l2_on_peer_frame(pa, from_x.data(), uint32_t(from_x.size()));
    // The second frame from the same MAC teaches nothing new, so the line appears once although
    // both frames are delivered.
    EXPECT_EQ(log_count(log, "vpn: l2, 02:00:00:00:00:0a is at A"), 1u);
    EXPECT_EQ(tap->written, (std::vector<frame>{from_x, from_x}));
    from_adapter(l2_frame(host_x, local_host));
    EXPECT_EQ(counts(), "43") << "to its owner only";

    // The same MAC from a second peer: frames to it go to both.
    dom->l2_on_peer_frame(pb, from_x.data(), uint32_t(from_x.size()));
    from_adapter(l2_frame(host_x, local_host));
    EXPECT_EQ(counts(), "54");
    // by_mac can hold several owners for a MAC. The later peer is added beside the first and does
    // not replace it.
    EXPECT_EQ(dom->by_mac.count(host_x), 2u);

    // A group source is delivered and never learned.
    frame from_group = l2_frame(local_host, vpn_bcast_mac);
    dom->l2_on_peer_frame(pa, from_group.data(), uint32_t(from_group.size()));
    // Two frames from x through A, one through B and this one.
    EXPECT_EQ(tap->written.size(), 4u);
    // Still only host_x; a broadcast address as source would otherwise draw traffic for the group
    // to one peer.
    EXPECT_EQ(pa->macs.size(), 1u);

    // Placing a peer again forgets what it taught.
    dom->set_peer_cfg(pa, pa->cfg);
    // The entry that A taught is gone and the one from B is left.
    EXPECT_EQ(dom->by_mac.count(host_x), 1u);
}

TEST_F(vpn_frames, l2_learning_stops_at_the_cap_and_the_frames_still_pass)
{
    make_domain(true);
    vpn_peer_double a("A"), b("B");
    vpn_peer* pa = add(a, vpn_ip_a);
    add(b, vpn_ip_b);
    log_capture log;
    // Five addresses more than a peer may teach.
    const size_t n = vpn_domain::l2_macs_max + 5;
    for (size_t i = 0; i < n; ++i) {
        // The counter fills the last two bytes, so each frame has a source of its own: i = 258
        // gives 01 02.
        mac_addr m{0x02, 0x10, 0, 0, uint8_t(i >> 8), uint8_t(i)};
        frame f = l2_frame(local_host, m);
        dom->l2_on_peer_frame(pa, f.data(), uint32_t(f.size()));
    }
    EXPECT_EQ(tap->written.size(), n) << "every frame is delivered";
    EXPECT_EQ(pa->macs.size(), vpn_domain::l2_macs_max);
    EXPECT_EQ(dom->by_mac.size(), vpn_domain::l2_macs_max);
    // An upper bound and not an exact count, because the number of lines depends on how the
    // limiter's intervals fall.
    EXPECT_LE(log_count(log, "vpn: l2, "), 16u) << "a burst of new MACs does not flood the log";
    // A MAC past the cap was not learned: frames to it flood.
    from_adapter(l2_frame({0x02, 0x10, 0, 0, uint8_t((n - 1) >> 8), uint8_t(n - 1)}, local_host));
    // The last address, n - 1, came after the cap, so the frame also reaches B, which does not own
    // it.
    EXPECT_EQ(b.frames.size(), 1u);
    // The address for i = 0 was the first one learned, and B's count stays where it was.
    from_adapter(l2_frame({0x02, 0x10, 0, 0, 0, 0}, local_host));
    EXPECT_EQ(b.frames.size(), 1u) << "a learned one goes to its owner only";
}

TEST_F(vpn_frames, l2_size_limits_and_modes)
{
    make_domain(true);
    vpn_peer_double a("A");
    vpn_peer* pa = add(a, vpn_ip_a);
    struct row {
        size_t len;
        // 13 bytes are less than an Ethernet header, and 1514 is the header plus 1500 bytes of
        // body. Both limits themselves pass.
        bool passes;
    } rows[] = {{13, false}, {14, true}, {1514, true}, {1515, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.len);
        // The condition keeps the subtraction from wrapping for 13 bytes; the resize below then
        // cuts the header short.
        frame f = vpn_eth(host_x, local_host, 0x88b5, frame(r.len >= 14 ? r.len - 14 : 0));
        f.resize(r.len);
        tap->written.clear();
        a.frames.clear();
        from_adapter(f);
        // The same frame goes both ways, so the limits are checked in each direction.
        dom->l2_on_peer_frame(pa, f.data(), uint32_t(f.size()));
        EXPECT_EQ(a.frames.size(), r.passes ? 1u : 0u);
        EXPECT_EQ(tap->written.size(), r.passes ? 1u : 0u);
    }
    // A peer that takes no whole frames, and a layer-3 domain, drop them.
    frame f = l2_frame(local_host, host_y);
    vpn_peer_cfg c = pa->cfg;
    c.eth_mode = false;
    // The configuration is changed on a copy and placed again, so the domain takes note of the new
    // mode.
    dom->set_peer_cfg(pa, c);
    tap->written.clear();
    dom->l2_on_peer_frame(pa, f.data(), uint32_t(f.size()));
    EXPECT_TRUE(tap->written.empty());
    // The record belongs to the old domain, which make_domain() is about to replace.
    dom->del_peer(pa);
    make_domain(false);
    // add() allows whole frames for this peer, so what drops the frame now is the layer-3 kind of
    // the domain.
    vpn_peer* p3 = add(a, vpn_ip_a);
    dom->l2_on_peer_frame(p3, f.data(), uint32_t(f.size()));
    EXPECT_TRUE(tap->written.empty());
}

} // namespace
