// What a layer-3 domain answers by itself: ARP and neighbour solicitations
// of the adapter for peers and the virtual gateway, the adapter's DHCP
// requests, and peers' mDNS and LLMNR queries for this computer's name.
// Frames go in parsed as the frame paths hand them over; what comes out is
// read back with the packet library and its checksums recomputed, once by
// tshark as a dissector of its own, and once the system's DHCP client asks
// through a real TAP in a namespace.

#include "client2/engine/vlan/vpn_domain.h"
#include "../engine_fixture.h"
#include "netlib2/arp_frame.h"
#include "netlib2/checksum.h"
#include "netlib2/dhcp_frame.h"
#include "netlib2/dhcp_msg.h"
#include "netlib2/dns_msg.h"
#include "netlib2/icmp6_frame.h"
#include "netlib2/ip4_header.h"
#include "netlib2/nethdr.h"
#include "netdev/device_record.h"
#include "netlib2/wire.h"
#include "pcap_file.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/netns.h"
#include "support/temp_dir.h"
#include "support/temp_root.h"
#include "support/test_paths.h"
#include "tapdev2/tap_win32.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// The adapter as the domain's answers reach it.
class written_tap : public mem_tap {
public:
    using mem_tap::mem_tap;
    // Copies the bytes, so the checks do not depend on the buffer the domain wrote from. The
    // frames stay in the order they were written.
    void write(const uint8_t* data, uint32_t len) override { written.emplace_back(data, data + len); }
    std::vector<frame> written;
};

// A packet as the domain gives it to a peer: it starts at the IP header, without an Ethernet
// header. In the answers checked below, net is 0 for IPv4 and 2 for IPv6.
struct sent_packet {
    frame bytes;
    uint8_t link = 0;
    uint8_t net = 0;
    bool broadcast = false;
};

// A peer that keeps what the domain sends it.
struct answer_peer_double : vpn_peer_cb {
    void set_conflict(bool) override {}
    void send_ip_packet(const uint8_t* p, uint32_t len, uint8_t link, uint8_t net, bool broadcast) override
    {
        sent.push_back({frame(p, p + len), link, net, broadcast});
    }
    std::vector<sent_packet> sent;
};

// The adapter's MAC is built from this address, 7a:79 followed by its four octets, so the two
// constants must change together.
constexpr uint32_t own_ip = 0x05010203; // 5.1.2.3, also VIP4Addr
const mac_addr adapter_mac{0x7a, 0x79, 5, 1, 2, 3};

std::array<uint8_t, 16> vpn6(uint32_t ip)
{
    std::array<uint8_t, 16> a{};
    std::copy(VPN_ip6_prefix.begin(), VPN_ip6_prefix.end(), a.begin());
    wire_put32(a.data() + 12, ip);
    return a;
}

mac_addr l3_mac(uint32_t ip)
{
    return {0x7a, 0x79, uint8_t(ip >> 24), uint8_t(ip >> 16), uint8_t(ip >> 8), uint8_t(ip)};
}

// A buffer with its parse, as the frame paths hold one.
struct parsed_frame {
    // The parse result points into bytes, so the frame is moved into the member first and parsed
    // there; a copy of this struct would still point into the original. An ether_type of 0 is for
    // a whole Ethernet frame, while 0x0800 or 0x86DD is given for a bare IP packet.
    explicit parsed_frame(frame f, uint16_t ether_type = 0) : bytes(std::move(f))
    {
        netbuf b{bytes.data(), bytes.data() + bytes.size()};
        ok = netlib_parse_frame(&b, &h, ether_type);
    }
    frame bytes;
    nethdr h;
    bool ok = false;
};

// The ones'-complement sum over a UDP datagram and its IPv4 pseudo-header:
// 0xFFFF when the stored checksum is right.
uint16_t udp4_sum(const uint8_t* ip)
{
    // Takes an IPv4 header without options, 20 bytes.
    const uint8_t* udp = ip + 20;
    const uint16_t len = wire_get16(udp + 4);
    // The rest of the pseudo-header: a zero, protocol 17 for UDP and the datagram's length. The
    // eight bytes from ip + 12 are the source and destination addresses. The stored checksum is
    // summed as well, which is why a right one gives 0xFFFF.
    uint8_t tail[4] = {0, 17, uint8_t(len >> 8), uint8_t(len)};
    uint32_t sum = netlib_sum_add(ip + 12, 8, 0);
    sum = netlib_sum_add(tail, 4, sum);
    return netlib_sum_fold(netlib_sum_add(udp, len, sum));
}

// Holds one domain at a time. Frames for the adapter end up in tap_ and packets for peers in
// peer_, and a test feeds the domain a parsed frame and then reads either list.
class local_answers : public engine_fixture {
protected:
    // Set before a domain exists, because the adapter's MAC follows this address.
    local_answers() { st.vip4_addr = own_ip; }

    // Members go in reverse order, so peer_ would be destroyed before the domain whose peers refer
    // to it. The domain is therefore taken down here, while everything it uses is still alive.
    ~local_answers() override { drop_domain(); }

    void drop_domain()
    {
        if (!dom_)
            return;
        // del_peer changes the set being emptied, so the loop takes the first peer anew each time
        // and keeps no iterator.
        while (!dom_->peers.empty())
            dom_->del_peer(*dom_->peers.begin());
        dom_.reset();
    }

    // A layer-3 domain at `ip`/`mask`, up, its adapter MAC 7A:79 and the
    // own address; IPv6 on when `bits` say so.
    vpn_domain& domain(uint32_t ip, uint32_t mask, uint32_t bits = 0)
    {
        // A test may call this once per table row. The previous domain, its peers and its adapter
        // are gone afterwards, so earlier references and peer pointers must not be used again, and
        // the new adapter starts with an empty list.
        drop_domain();
        st.bits = bits;
        auto t = std::make_unique<written_tap>("L", seams());
        // The pointer is taken before the adapter is moved into the domain, which owns it from
        // then on.
        tap_ = t.get();
        dom_ = std::make_unique<vpn_domain>("L", std::move(t), nullptr, eng.ctx());
        vpn_domain_cfg c;
        c.enabled = true;
        c.l2 = false;
        c.ip4 = ip;
        c.mask = mask;
        // A domain asked for without an address gets no IPv6 address either, instead of the bare
        // prefix with zeros behind it.
        if (ip)
            c.ip6 = vpn6(ip);
        c.prefix = 96;
        // The order counts: enabling works on the settings given here, and the domain is up after
        // the adapter jobs that enabling queued have been finished.
        dom_->config(c);
        dom_->enable();
        seams().finish_jobs();
        EXPECT_EQ(dom_->state, VPN_up);
        EXPECT_EQ(dom_->adapter_mac(), l3_mac(st.vip4_addr));
        return *dom_;
    }

    // Needs a domain made before. All peers share one receiver, so packets to any of them land in
    // the same list, and each IP version can be marked down on its own.
    vpn_peer* peer_at(uint32_t ip, bool up4 = true, bool up6 = true)
    {
        vpn_peer* p = dom_->add_peer(&peer_);
        vpn_peer_cfg c;
        c.ip4 = ip;
        c.ip6 = vpn6(ip);
        c.l3_ip4_up = up4;
        c.l3_ip6_up = up6;
        dom_->set_peer_cfg(p, c);
        return p;
    }

    std::unique_ptr<vpn_domain> dom_;
    written_tap* tap_ = nullptr;
    answer_peer_double peer_;
};

// ---- ARP -----------------------------------------------------------------

// A request as the system's ARP sends it, padded to the Ethernet minimum.
frame answer_arp_frame(uint16_t op, const mac_addr& sha, uint32_t spa, uint32_t tpa, uint16_t htype = 1)
{
    arp_packet a;
    a.htype = htype;
    a.op = op;
    memcpy(a.sha, sha.data(), 6);
    a.spa = spa;
    a.tpa = tpa;
    // 14 bytes of Ethernet header and 28 of ARP, with 18 zero bytes behind them as padding.
    frame f(60, 0);
    const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    arp_build_frame(bcast, sha.data(), &a, f.data());
    return f;
}

TEST_F(local_answers, arp_answers_the_gateway_and_peers_that_are_up)
{
    const mac_addr stranger{2, 0, 0, 0, 0, 9};
    struct row {
        const char* what;
        uint32_t ip, mask;
        frame request;
        uint32_t answered; // the address answered for; 0 none
        const char* log;   // a line that must be logged, or null for none
    } rows[] = {
        {"the gateway of 5/8", own_ip, 0xff000000, answer_arp_frame(1, adapter_mac, own_ip, 0x05000001), 0x05000001, nullptr},
        {"the gateway moves to the top when the address is the bottom", 0x05000001, 0xff000000,
         answer_arp_frame(1, l3_mac(0x05000001), 0x05000001, 0x05fffffe), 0x05fffffe, nullptr},
        {"a peer that is up", own_ip, 0xff000000, answer_arp_frame(1, adapter_mac, own_ip, 0x05000009), 0x05000009, nullptr},
        {"a peer whose IPv4 is down", own_ip, 0xff000000, answer_arp_frame(1, adapter_mac, own_ip, 0x0500000a), 0, nullptr},
        {"an address nobody has", own_ip, 0xff000000, answer_arp_frame(1, adapter_mac, own_ip, 0x05000077), 0, nullptr},
        {"a request from another MAC", own_ip, 0xff000000, answer_arp_frame(1, stranger, own_ip, 0x05000009), 0,
         "vpn: arp, ?? 02:00:00:00:00:09 5.1.2.3 - 7a:79:05:01:02:03 5.1.2.3\n"},
        {"a probe for the own address", own_ip, 0xff000000, answer_arp_frame(1, adapter_mac, 0, own_ip), 0,
         "vpn: gratitious arp for local ip\n"},
        {"an announcement of the own address", own_ip, 0xff000000, answer_arp_frame(1, adapter_mac, own_ip, own_ip), 0,
         "vpn: gratitious arp for local ip\n"},
        {"a reply", own_ip, 0xff000000, answer_arp_frame(2, adapter_mac, own_ip, 0x05000009), 0,
         "vpn: arp, 5.1.2.3 is at 7a:79:05:01:02:03\n"},
        {"not Ethernet", own_ip, 0xff000000, answer_arp_frame(1, adapter_mac, own_ip, 0x05000009, 6), 0,
         "vpn: arp, ?? [0006 2048 6 4]\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The adapter MAC follows VIP4Addr, the address the domain's.
        st.vip4_addr = r.ip;
        // A fresh domain per row, so what one row wrote to the adapter cannot count for the next.
        // One peer can be reached over IPv4 and the other cannot.
        vpn_domain& d = domain(r.ip, r.mask);
        peer_at(0x05000009);
        peer_at(0x0500000a, false);
        parsed_frame req(r.request);
        ASSERT_TRUE(req.ok);
        log_capture log;
        d.l3_on_arp(req.h);
        EXPECT_EQ(log.text(), r.log ? r.log : "");
        if (!r.answered) {
            EXPECT_TRUE(tap_->written.empty());
            continue;
        }
        ASSERT_EQ(tap_->written.size(), 1u);
        const frame& out = tap_->written[0];
        ASSERT_EQ(out.size(), 60u) << "the request's buffer and length";
        const mac_addr answer = l3_mac(r.answered);
        const mac_addr own = l3_mac(r.ip);
        // The Ethernet header and the ARP body must agree: the reply goes to the domain's adapter
        // and comes from the MAC of the address asked for, both outside and inside.
        EXPECT_TRUE(std::equal(own.begin(), own.end(), out.begin()));
        EXPECT_TRUE(std::equal(answer.begin(), answer.end(), out.begin() + 6));
        arp_packet a;
        arp_read(out.data() + 14, &a);
        EXPECT_EQ(a.op, ARP_reply);
        EXPECT_TRUE(std::equal(answer.begin(), answer.end(), a.sha));
        EXPECT_EQ(a.spa, r.answered);
        EXPECT_TRUE(std::equal(own.begin(), own.end(), a.tha));
        EXPECT_EQ(a.tpa, r.ip);
    }
    st.vip4_addr = own_ip;
}

TEST_F(local_answers, arp_logs_requests_and_answers_under_its_setting_and_waits_for_ipv4)
{
    cfg.arp_log = true;
    vpn_domain& d = domain(own_ip, 0xff000000);
    parsed_frame req(answer_arp_frame(1, adapter_mac, own_ip, 0x05000001));
    log_capture log;
    d.l3_on_arp(req.h);
    // The same gateway request logs nothing in the table above, where arp_log is not set.
    EXPECT_EQ(log.text(), "vpn: who-has 5.0.0.1 tell 5.1.2.3 at 7a:79:05:01:02:03\n"
                          "vpn: arp, here 7a:79:05:00:00:01\n");

    // IPv4 turned off by the account: not even a bad request is looked at.
    vpn_domain& off = domain(own_ip, 0xff000000, 0x80);
    log.clear();
    parsed_frame bad(answer_arp_frame(1, adapter_mac, own_ip, 0x05000001, 6));
    off.l3_on_arp(bad.h);
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(tap_->written.empty());
}

// ---- DHCP ----------------------------------------------------------------

struct dhcp_request {
    uint8_t type = 1;
    uint32_t ciaddr = 0;
    uint32_t requested = 0; // option 50 when not 0
    bool broadcast = false;
    mac_addr chaddr = adapter_mac;
    mac_addr src = adapter_mac;
};

uint32_t stored(uint32_t ip)
{
    uint8_t b[4];
    wire_put32(b, ip);
    uint32_t v;
    memcpy(&v, b, 4);
    return v;
}

frame dhcp_frame(const dhcp_request& r)
{
    uint8_t req_v[4];
    wire_put32(req_v, r.requested);
    // Room for the message type, the requested address if there is one, and the end mark. n is the
    // next free slot, so the end mark goes to index 1 or 2.
    dhcp_option opts[3] = {{53, 1, &r.type}};
    size_t n = 1;
    if (r.requested)
        opts[n++] = {50, 4, req_v};
    opts[n] = {255};
    dhcp_data d;
    memset(d.dst_mac, 0xff, 6);
    memcpy(d.src_mac, r.src.data(), 6);
    d.src_ip = stored(r.ciaddr);
    d.dst_ip = 0xFFFFFFFF;
    d.op = 1;
    d.xid = 0x1234abcd;
    // The broadcast flag is the top bit of the BOOTP flags, so the first byte in memory has to be
    // 0x80. The checks read it back from the reply as 0x8000.
    d.flags = r.broadcast ? stored(0x80000000) : 0;
    d.ciaddr = stored(r.ciaddr);
    memcpy(d.chaddr, r.chaddr.data(), 6);
    d.options = opts;
    frame f(dhcp_frame_max);
    // The size goes in as the room available and comes back as the length used, to which the
    // buffer is then cut.
    size_t size = f.size();
    EXPECT_TRUE(dhcp_build_frame(&d, f.data(), &size));
    f.resize(size);
    return f;
}

// One option's bytes, or empty when it is missing.
frame option(const dhcp_msg& m, int code)
{
    // The parser's pointer is to the option's code byte. The length follows it and then the value,
    // so the value starts two bytes in.
    const uint8_t* o = m.options[code];
    return o ? frame(o + 2, o + 2 + o[1]) : frame();
}

// Writes 32-bit values in network order one after another. It serves for any such number, the
// lease time of 86400 included.
frame addr_bytes(std::initializer_list<uint32_t> ips)
{
    frame out;
    for (uint32_t ip : ips) {
        uint8_t b[4];
        wire_put32(b, ip);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

// Reply types are 2 for an offer, 5 for an acknowledgement and 6 for a refusal. A refusal offers
// no address, and the answer to an inform has neither an address nor a lease time, as that client
// already has its address. A wrong Ethernet source is dropped, while a wrong chaddr is logged and
// still answered.
TEST_F(local_answers, dhcp_leases_the_adapter_the_domain_address)
{
    const uint32_t mask = 0xff000000, gw = 0x05000001;
    struct row {
        const char* what;
        uint32_t ip;
        dhcp_request req;
        uint8_t reply;        // 0 none
        uint32_t yiaddr, ciaddr, dst_ip;
        bool lease_time;
        const char* log;      // a line that must be logged
    } rows[] = {
        {"discover", own_ip, {1}, 2, own_ip, 0, own_ip, true, "vpn: dhcp, <- DISCOVER (1234abcd) from: 0.0.0.0"},
        {"discover without an address", 0, {1}, 6, 0, 0, 0, false, "vpn: dhcp, -> NAK (1234abcd) from: 0.0.0.0"},
        {"request without anything", own_ip, {3}, 5, own_ip, 0, own_ip, true, "vpn: dhcp, -> ACK (1234abcd)"},
        {"request renewing", own_ip, {3, own_ip}, 5, own_ip, own_ip, own_ip, true, nullptr},
        {"request for the own address, broadcast", own_ip, {3, 0, own_ip, true}, 5, own_ip, 0, 0xffffffff, true,
         nullptr},
        {"request for another address", own_ip, {3, 0, 0x05000063}, 6, 0, 0, own_ip, false,
         "for: 5.0.0.99"},
        {"request from another address", own_ip, {3, 0x05000063}, 6, 0, 0, own_ip, false, nullptr},
        {"inform", own_ip, {8, own_ip}, 5, 0, 0, own_ip, false, "vpn: dhcp, <- INFORM (1234abcd) from: 5.1.2.3"},
        {"inform from another address", own_ip, {8, 0x05000063}, 0, 0, 0, 0, false,
         "vpn: dhcp, <- INFORM (1234abcd) from: 5.0.0.99 [7a:79:05:01:02:03]\n"},
        {"decline", own_ip, {4, 0, own_ip}, 0, 0, 0, 0, false,
         "vpn: dhcp, <- DECLINE 5.1.2.3, from: [7a:79:05:01:02:03], to: 0.0.0.0\n"},
        {"release", own_ip, {7, own_ip}, 0, 0, 0, 0, false,
         "vpn: dhcp, <- RELEASE 5.1.2.3, from: [7a:79:05:01:02:03], to: 0.0.0.0\n"},
        {"from another MAC", own_ip, {1, 0, 0, false, adapter_mac, {2, 0, 0, 0, 0, 9}}, 0, 0, 0, 0, false,
         "vpn: <- dhcp, ?? wrong eth.src, 02:00:00:00:00:09 vs 7a:79:05:01:02:03\n"},
        {"for another client", own_ip, {1, 0, 0, false, {2, 0, 0, 0, 0, 9}}, 2, own_ip, 0, own_ip, true,
         "vpn: <- dhcp, ?? wrong dhcp.chaddr, 02:00:00:00:00:09 vs 7a:79:05:01:02:03\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The row without an address also gets no mask, so the domain is up with nothing to lease
        // and has to refuse.
        vpn_domain& d = domain(r.ip, r.ip ? mask : 0);
        parsed_frame req(dhcp_frame(r.req));
        ASSERT_TRUE(req.ok);
        log_capture log;
        d.dhcp_server(req.h);
        if (r.log) {
            EXPECT_TRUE(log.contains(r.log)) << log.text();
        }
        if (!r.reply) {
            EXPECT_TRUE(tap_->written.empty());
            continue;
        }
        ASSERT_EQ(tap_->written.size(), 1u);
        parsed_frame out(tap_->written[0]);
        ASSERT_TRUE(out.ok);
        dhcp_msg m;
        ASSERT_EQ(netlib_parse_dhcp(&out.h, &m), DHCP_ok);
        EXPECT_EQ(m.type, r.reply);
        const uint8_t* ip = out.h.l3;
        // Summing a header together with its stored checksum gives 0 when it is right.
        EXPECT_EQ(netlib_checksum(ip, 20), 0);
        EXPECT_EQ(udp4_sum(ip), 0xFFFF);
        const uint32_t server = r.ip ? gw : 0;
        EXPECT_EQ(wire_get32(ip + 12), server);
        EXPECT_EQ(wire_get32(ip + 16), r.dst_ip);
        const mac_addr dst_mac = r.req.broadcast ? mac_addr{0xff, 0xff, 0xff, 0xff, 0xff, 0xff} : adapter_mac;
        EXPECT_TRUE(std::equal(dst_mac.begin(), dst_mac.end(), out.h.l2));
        const mac_addr src_mac = l3_mac(server);
        EXPECT_TRUE(std::equal(src_mac.begin(), src_mac.end(), out.h.l2 + 6));
        EXPECT_EQ(wire_get16(out.h.l4), 67);
        EXPECT_EQ(wire_get16(out.h.l4 + 2), 68);
        // Offsets in the BOOTP part: operation 0, transaction id 4, flags 10, ciaddr 12, yiaddr
        // 16, siaddr 20, chaddr 28.
        const uint8_t* b = m.bootp;
        EXPECT_EQ(b[0], 2);
        EXPECT_EQ(wire_get32(b + 4), 0x1234abcdu);
        EXPECT_EQ(wire_get16(b + 10), r.req.broadcast ? 0x8000 : 0);
        EXPECT_EQ(wire_get32(b + 12), r.ciaddr);
        EXPECT_EQ(wire_get32(b + 16), r.yiaddr);
        EXPECT_EQ(wire_get32(b + 20), 0u);
        // The adapter's MAC is expected in every row, including the one whose request named
        // another client in chaddr.
        EXPECT_TRUE(std::equal(adapter_mac.begin(), adapter_mac.end(), b + 28));
        EXPECT_EQ(option(m, 54), addr_bytes({server}));
        if (r.reply == 6) {
            EXPECT_TRUE(option(m, 1).empty());
            EXPECT_TRUE(option(m, 51).empty());
            continue;
        }
        EXPECT_EQ(option(m, 1), addr_bytes({mask}));
        EXPECT_EQ(option(m, 51), r.lease_time ? addr_bytes({86400}) : frame());
        // This domain was leased no router and no DNS servers, so options 3 and 6 must be left out
        // instead of being sent with zeros.
        EXPECT_TRUE(option(m, 3).empty());
        EXPECT_TRUE(option(m, 6).empty());
    }
}

TEST_F(local_answers, dhcp_passes_on_what_a_gateway_leased_in_order)
{
    vpn_domain& d = domain(own_ip, 0xff000000);
    // Written into the running domain without configuring it again: the answer is put together
    // from what the domain holds when the request arrives.
    d.cfg.lease_domain = "corp.example";
    d.cfg.lease_dns = {0x0a000001, 0x0a000002, 0x0a000003, 0x0a000004, 0x0a000005};
    d.cfg.lease_nbt_node = 8;
    d.cfg.lease_nbt_servers = {0x0a000009};
    d.router = 0x0a0000fe;
    parsed_frame req(dhcp_frame({1}));
    d.dhcp_server(req.h);
    ASSERT_EQ(tap_->written.size(), 1u);
    parsed_frame out(tap_->written[0]);
    dhcp_msg m;
    ASSERT_EQ(netlib_parse_dhcp(&out.h, &m), DHCP_ok);
    EXPECT_EQ(option(m, 3), addr_bytes({0x0a0000fe}));
    EXPECT_EQ(option(m, 15), frame({'c', 'o', 'r', 'p', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e'}));
    EXPECT_EQ(option(m, 6), addr_bytes({0x0a000001, 0x0a000002, 0x0a000003, 0x0a000004})) << "the first four";
    EXPECT_EQ(option(m, 46), frame({8}));
    EXPECT_EQ(option(m, 44), addr_bytes({0x0a000009}));
    // The options in their order, each once: 53 54 1 51 3 15 6 46 44 255.
    std::vector<int> order;
    // The options start after 236 fixed bytes and the 4-byte magic cookie. Each step passes code,
    // length and value, which relies on there being no pad bytes before the end mark, as a pad has
    // no length byte.
    for (const uint8_t* p = m.bootp + 240; *p != 255; p += 2 + p[1])
        order.push_back(*p);
    EXPECT_EQ(order, (std::vector<int>{53, 54, 1, 51, 3, 15, 6, 46, 44}));
}

TEST_F(local_answers, dhcp_drops_what_it_cannot_read_with_its_reason)
{
    vpn_domain& d = domain(own_ip, 0xff000000);
    // The options are 53 1 1 255. With the first byte zeroed they read as a pad and then option 1
    // with length 1 and the value 255, so no end mark is left.
    frame no_type = dhcp_frame({1});
    // Option 53 turned into a pad: its length and value read as an option
    // that swallows the end.
    no_type[14 + 20 + 8 + 240] = 0;
    frame reply = dhcp_frame({1});
    // The first BOOTP byte, behind 14 bytes of Ethernet, 20 of IPv4 and 8 of UDP, is the
    // operation, and 2 marks a server's reply. The byte after it is the hardware type, changed in
    // the next frame. Both show up at the front of the logged brackets.
    reply[14 + 20 + 8] = 2;
    frame token_ring = dhcp_frame({1});
    token_ring[14 + 20 + 8 + 1] = 6;
    struct row {
        const char* what;
        frame f;
        const char* log;
    } rows[] = {
        {"no end option", no_type, "vpn: <- dhcp, ?? 1, 0, 244, (200)\n"},
        {"a server's message", reply, "vpn: <- dhcp, ?? [2 01 6]\n"},
        {"another hardware", token_ring, "vpn: <- dhcp, ?? [1 06 6]\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        parsed_frame req(r.f);
        ASSERT_TRUE(req.ok);
        log_capture log;
        d.dhcp_server(req.h);
        EXPECT_EQ(log.text(), r.log);
        EXPECT_TRUE(tap_->written.empty());
    }
}

// ---- Neighbour discovery -------------------------------------------------

const std::array<uint8_t, 16> host6 = vpn6(own_ip);
// Differs from the domain's adapter MAC on purpose: an answer that goes here took its destination
// from the solicitation.
const mac_addr answers_host_mac{2, 0, 0, 0, 0, 7};

// An ICMPv6 message from the adapter; `body` follows type, code and
// checksum.
frame icmp6_frame(uint8_t type, const frame& body, const std::array<uint8_t, 16>& src = host6, uint8_t hops = 255,
                  uint8_t code = 0)
{
    // Type, code and two checksum bytes, left at zero here.
    frame msg = {type, code, 0, 0};
    msg.insert(msg.end(), body.begin(), body.end());
    icmp6_data d;
    // The group ff02::1:ff00:1 belongs to targets ending in 00:00:01, such as the gateway. It is
    // used for all the messages, so solicitations for peers arrive at a group that does not match
    // their target and are still answered.
    const uint8_t solicited_node[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0, 0, 1};
    memcpy(d.dst_mac, "\x33\x33\xff\x00\x00\x01", 6);
    memcpy(d.src_mac, answers_host_mac.data(), 6);
    memcpy(d.src_ip, src.data(), 16);
    memcpy(d.dst_ip, solicited_node, 16);
    d.hop_limit = hops;
    d.msg = msg.data();
    d.msg_len = int32_t(msg.size());
    frame f(1514);
    size_t size = f.size();
    EXPECT_TRUE(icmp6_build_frame(&d, f.data(), &size));
    f.resize(size);
    return f;
}

// A neighbour solicitation's body: reserved word, target, source
// link-layer option.
frame solicitation(const std::array<uint8_t, 16>& target)
{
    frame b(4, 0);
    b.insert(b.end(), target.begin(), target.end());
    // Option type 1, source link-layer address. Its length counts units of eight bytes, so 1
    // covers these two bytes and the MAC.
    frame opt = {1, 1};
    opt.insert(opt.end(), answers_host_mac.begin(), answers_host_mac.end());
    b.insert(b.end(), opt.begin(), opt.end());
    return b;
}

// Consumed and answered are separate results: router and neighbour messages for the domain are
// kept from going further even when nobody answers them, while an echo request is left to the
// caller.
TEST_F(local_answers, neighbour_solicitations_for_the_gateway_and_peers_are_answered)
{
    std::array<uint8_t, 16> unspecified{};
    std::array<uint8_t, 16> multicast{0xff, 0x02};
    multicast[15] = 1;
    frame zero_option = solicitation(vpn6(0x05000009));
    // Byte 20 of the body, after the reserved word and the target, is the option's type and byte
    // 21 its length. A walk over the options could not advance past a length of 0, so the message
    // has to be given up.
    zero_option[21] = 0;
    struct row {
        const char* what;
        frame f;
        bool consumed;
        uint32_t answered; // the IPv4 form of the target answered; 0 none
        bool dad;          // from the unspecified address
    } rows[] = {
        {"the gateway", icmp6_frame(135, solicitation(vpn6(0x05000001))), true, 0x05000001, false},
        {"a peer that is up", icmp6_frame(135, solicitation(vpn6(0x05000009))), true, 0x05000009, false},
        {"duplicate detection", icmp6_frame(135, solicitation(vpn6(0x05000009)), unspecified), true, 0x05000009, true},
        {"a peer whose IPv6 is down", icmp6_frame(135, solicitation(vpn6(0x0500000a))), true, 0, false},
        {"an address nobody has", icmp6_frame(135, solicitation(vpn6(0x05000077))), true, 0, false},
        {"hop limit 64", icmp6_frame(135, solicitation(vpn6(0x05000001)), host6, 64), true, 0, false},
        {"code 1", icmp6_frame(135, solicitation(vpn6(0x05000001)), host6, 255, 1), true, 0, false},
        {"a multicast target", icmp6_frame(135, solicitation(multicast)), true, 0, false},
        {"an option of length 0", icmp6_frame(135, zero_option), true, 0, false},
        {"a router solicitation", icmp6_frame(133, frame(4, 0)), true, 0, false},
        {"a neighbour advertisement", icmp6_frame(136, frame(20, 0)), true, 0, false},
        {"an echo request", icmp6_frame(128, frame(4, 0)), false, 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // 0x20 turns IPv6 on for the domain. The second peer below is up for IPv4 alone, so its
        // solicitation stays unanswered.
        vpn_domain& d = domain(own_ip, 0xff000000, 0x20);
        peer_at(0x05000009);
        peer_at(0x0500000a, true, false);
        parsed_frame ns(r.f);
        ASSERT_TRUE(ns.ok);
        log_capture log;
        EXPECT_EQ(d.l3_on_icmp6(ns.h), r.consumed);
        EXPECT_EQ(log.text(), "");
        if (!r.answered) {
            EXPECT_TRUE(tap_->written.empty());
            continue;
        }
        ASSERT_EQ(tap_->written.size(), 1u);
        parsed_frame out(tap_->written[0]);
        ASSERT_TRUE(out.ok);
        ASSERT_EQ(out.h.mask & (NETHDR_net_bits | NETHDR_trans_bits), NETHDR_ip6 | NETHDR_icmp);
        const uint8_t* ip = out.h.l3;
        const uint8_t* icmp = out.h.l4;
        const uint16_t len = wire_get16(ip + 4);
        // 4 bytes of ICMPv6 header, 4 of flags, 16 of target and 8 of link-layer option.
        ASSERT_EQ(len, 32);
        // ICMPv6 checksums cover a pseudo-header with both addresses, the length and next header
        // 58. With the stored checksum summed in, a right one gives 0xFFFF.
        EXPECT_EQ(netlib_sum_fold(netlib_sum_add(icmp, len, netlib_ip6_pseudo_sum(ip + 8, ip + 24, len, 58))),
                  0xFFFF);
        // Neighbour discovery is accepted only with hop limit 255, which shows that no router
        // forwarded it. The same rule leaves the request with 64 unanswered.
        EXPECT_EQ(ip[7], 255);
        const std::array<uint8_t, 16> target = vpn6(r.answered);
        EXPECT_TRUE(std::equal(target.begin(), target.end(), ip + 8)) << "from the target";
        const mac_addr mac = l3_mac(r.answered);
        const uint8_t all_nodes[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        // A host checking for duplicates has no address yet to answer to, so the advertisement
        // goes to all nodes, ff02::1, and to the multicast MAC that belongs to it.
        const uint8_t* want_dst = r.dad ? all_nodes : host6.data();
        EXPECT_EQ(memcmp(ip + 24, want_dst, 16), 0);
        const mac_addr want_dst_mac = r.dad ? mac_addr{0x33, 0x33, 0, 0, 0, 1} : answers_host_mac;
        EXPECT_TRUE(std::equal(want_dst_mac.begin(), want_dst_mac.end(), out.h.l2));
        EXPECT_TRUE(std::equal(mac.begin(), mac.end(), out.h.l2 + 6));
        EXPECT_EQ(icmp[0], 136);
        EXPECT_EQ(icmp[1], 0);
        EXPECT_EQ(icmp[4], r.dad ? 0x20 : 0x60) << "override, solicited unless for duplicate detection";
        EXPECT_TRUE(std::equal(target.begin(), target.end(), icmp + 8));
        // Option type 2, target link-layer address, again one unit of eight bytes, so the MAC
        // starts at byte 26.
        EXPECT_EQ(icmp[24], 2);
        EXPECT_EQ(icmp[25], 1);
        EXPECT_TRUE(std::equal(mac.begin(), mac.end(), icmp + 26));
    }
}

TEST_F(local_answers, a_cut_solicitation_is_consumed_with_its_reason)
{
    vpn_domain& d = domain(own_ip, 0xff000000, 0x20);
    // 12 bytes end in the middle of the target, as a whole body needs at least 4 + 16. Unlike the
    // refused solicitations in the table above, this one leaves a log line.
    parsed_frame ns(icmp6_frame(135, frame(12, 0)));
    ASSERT_TRUE(ns.ok);
    log_capture log;
    EXPECT_TRUE(d.l3_on_icmp6(ns.h));
    EXPECT_EQ(log.text(), "vpn: <- icmp6, ?? [135, 0] 12 (1)\n");
    EXPECT_TRUE(tap_->written.empty());
}

// ---- Names ---------------------------------------------------------------

struct question {
    // Kept in wire form and not as text, so a row can also ask for the root, a single zero byte.
    frame name; // wire form
    uint16_t type = 1;
    uint16_t cls = 1;
};

// Puts each label behind its length and ends with a zero: "alice" becomes 5, the five letters, 0.
// A label must stay under 64 bytes, as larger length bytes do not mean a length in DNS.
frame wire_name(const std::string& dotted)
{
    frame out;
    size_t start = 0;
    while (start < dotted.size()) {
        size_t dot = dotted.find('.', start);
        if (dot == std::string::npos)
            dot = dotted.size();
        out.push_back(uint8_t(dot - start));
        out.insert(out.end(), dotted.begin() + long(start), dotted.begin() + long(dot));
        start = dot + 1;
    }
    out.push_back(0);
    return out;
}

// The 12-byte header has the id, flags and question count, with the other counts zero. Each
// question follows as its name, type and class. flags is the first flags byte, so 0x84 turns the
// query into an authoritative response.
frame dns_query(uint16_t id, const std::vector<question>& qs, uint8_t flags = 0)
{
    frame d = {uint8_t(id >> 8), uint8_t(id), flags, 0, 0, uint8_t(qs.size()), 0, 0, 0, 0, 0, 0};
    for (const question& q : qs) {
        d.insert(d.end(), q.name.begin(), q.name.end());
        uint8_t f[4];
        wire_put16(f, q.type);
        wire_put16(f + 2, q.cls);
        d.insert(d.end(), f, f + 4);
    }
    return d;
}

// The length covers the 8-byte header as well. The checksum stays 0, which over IPv4 means that
// none was computed.
frame udp_of(uint16_t sport, uint16_t dport, const frame& payload)
{
    frame u(8);
    wire_put16(u.data(), sport);
    wire_put16(u.data() + 2, dport);
    wire_put16(u.data() + 4, uint16_t(8 + payload.size()));
    u.insert(u.end(), payload.begin(), payload.end());
    return u;
}

// An IPv4 packet of a peer, as the tunnel hands it over.
frame peer_ip4(uint32_t src, uint32_t dst, const frame& udp)
{
    frame p(20);
    ip4_write_header(p.data(), uint16_t(udp.size()), 1, 17, stored(src), stored(dst));
    p.insert(p.end(), udp.begin(), udp.end());
    return p;
}

frame peer_ip6(const std::array<uint8_t, 16>& src, const uint8_t* dst, const frame& udp)
{
    frame p(40, 0);
    // Version 6, with traffic class and flow label zero. The payload length in the next field does
    // not count these 40 header bytes; then come next header 17 for UDP and hop limit 255.
    wire_put32(p.data(), 0x60000000);
    wire_put16(p.data() + 4, uint16_t(udp.size()));
    p[6] = 17;
    p[7] = 255;
    memcpy(p.data() + 8, src.data(), 16);
    memcpy(p.data() + 24, dst, 16);
    p.insert(p.end(), udp.begin(), udp.end());
    return p;
}

constexpr uint32_t answering_peer_ip = 0x05000009;
const uint8_t mdns6[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfb};
const uint8_t llmnr6[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3};

// The cast matters because tolower is undefined for a negative char, which a byte above 127 is
// where char is signed.
std::string lower(std::string s)
{
    for (char& c : s)
        c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The user's name is answered over LLMNR with both settings off, while the computer's name over
// mDNS depends on mdns_auto. A question for any type, 255, is answered with the IPv6 address, and
// not at all by a domain that has none.
TEST_F(local_answers, peers_asking_for_this_computer_by_name_get_the_domain_address)
{
    const std::string computer = eng.ctx().host.computer_name();
    ASSERT_FALSE(computer.empty());
    cfg.username = "Alice";
    // Asked in lower case while the answer is expected with the computer's name as it stands and
    // ".LOCAL", so names must match whatever their case.
    const frame mdns_name = wire_name(lower(computer) + ".local");
    struct row {
        const char* what;
        bool mdns_auto, llmnr_auto;
        uint32_t bits; // 0x20: the domain has IPv6
        frame packet;
        bool v6;
        bool answered;
        uint16_t type; // of the answer
    } rows[] = {
        {"mDNS for the computer", true, false, 0,
         peer_ip4(answering_peer_ip, 0xe00000fb, udp_of(5353, 5353, dns_query(7, {{mdns_name}}))), false, true, 1},
        {"mDNS with its answers off", false, true, 0,
         peer_ip4(answering_peer_ip, 0xe00000fb, udp_of(5353, 5353, dns_query(7, {{mdns_name}}))), false, false, 0},
        {"LLMNR for the user with its answers off", false, false, 0,
         peer_ip4(answering_peer_ip, 0xe00000fc, udp_of(40000, 5355, dns_query(7, {{wire_name("alice")}}))), false, true, 1},
        {"LLMNR for the user over IPv6", false, false, 0x20,
         peer_ip6(vpn6(answering_peer_ip), llmnr6, udp_of(40000, 5355, dns_query(7, {{wire_name("alice"), 255, 1}}))), true,
         true, 28},
        {"ANY for the computer", true, true, 0x20,
         peer_ip4(answering_peer_ip, 0xe00000fb, udp_of(5353, 5353, dns_query(7, {{mdns_name, 255, 1}}))), false, true, 28},
        {"ANY without an IPv6 address", true, true, 0,
         peer_ip4(answering_peer_ip, 0xe00000fb, udp_of(5353, 5353, dns_query(7, {{mdns_name, 255, 1}}))), false, false, 0},
        {"mDNS over IPv6", true, true, 0x20,
         peer_ip6(vpn6(answering_peer_ip), mdns6, udp_of(5353, 5353, dns_query(7, {{mdns_name}}))), true, true, 1},
        {"the second question, its suffix compressed", true, true, 0,
         peer_ip4(answering_peer_ip, 0xe00000fb,
                  udp_of(5353, 5353,
                         [&] {
                             // Made with one question; the count in byte 5 is then raised to 2,
                             // because the second one is appended by hand to use a compression
                             // pointer.
                             frame q = dns_query(7, {{wire_name("printer.local")}});
                             q[5] = 2;
                             // The computer's name as a single label. The bytes added after it are
                             // the pointer, then type 1 and class 1.
                             frame second = {uint8_t(computer.size())};
                             second.insert(second.end(), computer.begin(), computer.end());
                             // "local" of the first name, at 12 + 1 + 7.
                             for (uint8_t b : {0xC0, 20, 0, 1, 0, 1})
                                 second.push_back(b);
                             q.insert(q.end(), second.begin(), second.end());
                             return q;
                         }())),
         false, true, 1},
        {"the root", true, true, 0, peer_ip4(answering_peer_ip, 0xe00000fb, udp_of(5353, 5353, dns_query(7, {{frame{0}}}))),
         false, false, 0},
        {"a response", true, true, 0,
         peer_ip4(answering_peer_ip, 0xe00000fb, udp_of(5353, 5353, dns_query(7, {{mdns_name}}, 0x84))), false, false, 0},
        {"another port", true, true, 0,
         peer_ip4(answering_peer_ip, 0xe00000fb, udp_of(5353, 53, dns_query(7, {{mdns_name}}))), false, false, 0},
        {"another name", true, true, 0,
         peer_ip4(answering_peer_ip, 0xe00000fb, udp_of(5353, 5353, dns_query(7, {{wire_name("printer.local")}}))), false,
         false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        cfg.mdns_auto = r.mdns_auto;
        cfg.llmnr_auto = r.llmnr_auto;
        vpn_domain& d = domain(own_ip, 0xff000000, r.bits);
        vpn_peer* p = peer_at(answering_peer_ip);
        // peer_ outlives the domain of each row, so its list is emptied here, unlike the
        // adapter's, which is new with each domain.
        peer_.sent.clear();
        parsed_frame q(r.packet, r.v6 ? 0x86DD : 0x0800);
        ASSERT_TRUE(q.ok);
        EXPECT_EQ(d.name_answer(p, q.h, 1), r.answered);
        if (!r.answered) {
            EXPECT_TRUE(peer_.sent.empty());
            continue;
        }
        ASSERT_EQ(peer_.sent.size(), 1u);
        const sent_packet& s = peer_.sent[0];
        EXPECT_EQ(s.link, 1);
        EXPECT_EQ(s.net, r.v6 ? 2 : 0);
        EXPECT_FALSE(s.broadcast);
        parsed_frame a(s.bytes, r.v6 ? 0x86DD : 0x0800);
        ASSERT_TRUE(a.ok);
        ASSERT_EQ(a.h.mask & NETHDR_trans_bits, NETHDR_udp);
        // The table does not name the protocol, so it is read from the port the query went to. The
        // expectations below split on it.
        const bool mdns = wire_get16(q.h.l4 + 2) == 5353;
        const uint8_t* ip = a.h.l3;
        const uint8_t* udp = a.h.l4;
        // An mDNS answer goes from 5353 to 5353 and to the group, so that all listeners hear it.
        // An LLMNR answer goes back to the asking peer alone, at the port it asked from.
        EXPECT_EQ(wire_get16(udp), mdns ? 5353 : 5355);
        EXPECT_EQ(wire_get16(udp + 2), mdns ? 5353 : 40000);
        if (r.v6) {
            EXPECT_EQ(ip[7], 255);
            EXPECT_EQ(memcmp(ip + 8, vpn6(own_ip).data(), 16), 0);
            EXPECT_EQ(memcmp(ip + 24, mdns ? mdns6 : vpn6(answering_peer_ip).data(), 16), 0);
            const uint16_t len = wire_get16(udp + 4);
            // Over IPv6 a UDP checksum is mandatory and 0 is not allowed, so it must be present
            // and right. The IPv4 answers below carry 0, for none computed.
            EXPECT_NE(wire_get16(udp + 6), 0);
            EXPECT_EQ(netlib_sum_fold(netlib_sum_add(udp, len, netlib_ip6_pseudo_sum(ip + 8, ip + 24, len, 17))),
                      0xFFFF);
        } else {
            EXPECT_EQ(ip[8], 255);
            EXPECT_EQ(netlib_checksum(ip, 20), 0);
            EXPECT_EQ(wire_get32(ip + 12), own_ip);
            EXPECT_EQ(wire_get32(ip + 16), mdns ? 0xe00000fbu : answering_peer_ip);
            EXPECT_EQ(wire_get16(udp + 6), 0);
        }
        dns_msg m;
        ASSERT_EQ(netlib_parse_dns(&a.h, &m), DNS_ok);
        const uint8_t* h = m.header;
        // mDNS answers have id 0, the flags for an authoritative response and no question. LLMNR
        // answers repeat the query's id and its question, by which the asker matches them.
        EXPECT_EQ(wire_get16(h), mdns ? 0 : 7);
        EXPECT_EQ(h[2], mdns ? 0x84 : 0x80);
        EXPECT_EQ(h[3], 0);
        ASSERT_EQ(m.questions.size(), mdns ? 0u : 1u);
        ASSERT_EQ(m.answers.size(), 1u);
        const std::string name = mdns ? computer + ".LOCAL" : "ALICE";
        const frame want_name = wire_name(name);
        if (!mdns) {
            dns_msg asked;
            ASSERT_EQ(netlib_parse_dns(&q.h, &asked), DNS_ok);
            const dns_question& qq = m.questions[0];
            // The question comes back with its name in capitals though "alice" was asked, so the
            // name is compared with the expected form, and just type and class with the query.
            EXPECT_EQ(frame(qq.name, qq.name_end), want_name);
            EXPECT_EQ(frame(qq.fixed, qq.fixed + 4), frame(asked.questions[0].fixed, asked.questions[0].fixed + 4))
                << "the asked type and class";
        }
        const dns_record& rec = m.answers[0];
        EXPECT_EQ(frame(rec.name, rec.name_end), want_name);
        EXPECT_EQ(wire_get16(rec.fixed), r.type);
        // Class 1 is Internet. The top bit that mDNS adds tells listeners to replace what they
        // have cached for this name instead of adding to it.
        EXPECT_EQ(wire_get16(rec.fixed + 2), mdns ? 0x8001 : 1);
        EXPECT_EQ(wire_get32(rec.fixed + 4), mdns ? 120u : 30u);
        const frame data(rec.rdata, rec.rdata_end);
        if (r.type == 1) {
            EXPECT_EQ(data, addr_bytes({own_ip}));
        } else {
            const std::array<uint8_t, 16> own6 = vpn6(own_ip);
            EXPECT_EQ(data, frame(own6.begin(), own6.end()));
        }
    }
}

// ---- All of it through an independent dissector ---------------------------

// An IP packet that went to a peer, framed for the capture.
frame framed(const sent_packet& s)
{
    // Peer packets start at the IP header while the adapter's frames have an Ethernet one, so they
    // get one with made-up addresses to share a capture. The type is IPv4 at first and is changed
    // to 0x86DD for IPv6.
    frame f = {2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2, 0x08, 0x00};
    if (s.net == 2)
        f[12] = 0x86, f[13] = 0xdd;
    f.insert(f.end(), s.bytes.begin(), s.bytes.end());
    return f;
}

TEST_F(local_answers, a_dissector_reads_every_answer_with_good_checksums)
{
    std::string version;
    if (!run_tool({"tshark", "-v"}, "", version))
        GTEST_SKIP() << "tshark is not installed; the answers are not checked by a dissector";
    cfg.mdns_auto = true;
    cfg.llmnr_auto = true;
    const std::string computer = eng.ctx().host.computer_name();
    vpn_domain& d = domain(own_ip, 0xff000000, 0x20);
    vpn_peer* p = peer_at(answering_peer_ip);

    // The five requests are made in the order of the expected lines: three answers go to the
    // adapter, then two to the peer.
    parsed_frame arp(answer_arp_frame(1, adapter_mac, own_ip, 0x05000001));
    d.l3_on_arp(arp.h);
    parsed_frame discover(dhcp_frame({1}));
    d.dhcp_server(discover.h);
    parsed_frame ns(icmp6_frame(135, solicitation(vpn6(0x05000009))));
    d.l3_on_icmp6(ns.h);
    parsed_frame mdns4(peer_ip4(answering_peer_ip, 0xe00000fb, udp_of(5353, 5353, dns_query(0, {{wire_name(computer + ".local")}}))),
                       0x0800);
    d.name_answer(p, mdns4.h, 1);
    parsed_frame llmnr(
        peer_ip6(vpn6(answering_peer_ip), llmnr6, udp_of(40000, 5355, dns_query(9, {{wire_name(computer), 28, 1}}))), 0x86DD);
    d.name_answer(p, llmnr.h, 1);
    // Both counts are asserted because the capture is put together by index.
    ASSERT_EQ(tap_->written.size(), 3u);
    ASSERT_EQ(peer_.sent.size(), 2u);

    temp_dir dir;
    const std::string path = dir.file("answers.pcap");
    ASSERT_TRUE(pcap_write(path, {tap_->written[0], tap_->written[1], tap_->written[2], framed(peer_.sent[0]),
                                  framed(peer_.sent[1])}));
    std::string out;
    // Checking of IPv4 and UDP checksums is switched on explicitly, so the status columns give a
    // verdict, 1 for good. The last two columns, malformed packets and expert findings, must stay
    // empty on each line.
    ASSERT_TRUE(run_tool({"tshark", "-r", path, "-o", "ip.check_checksum:TRUE", "-o", "udp.check_checksum:TRUE",
                          "-T", "fields", "-E", "separator=,", "-e", "arp.opcode", "-e", "dhcp.option.dhcp", "-e",
                          "icmpv6.type", "-e", "icmpv6.checksum.status", "-e", "ip.checksum.status", "-e",
                          "udp.checksum.status", "-e", "dns.a", "-e", "dns.aaaa", "-e", "dns.resp.ttl", "-e",
                          "_ws.malformed", "-e", "_ws.expert.severity"},
                         "", out));
    // ARP reply; DHCP offer; neighbour advertisement; the mDNS answer (a
    // zero UDP checksum over IPv4 is "not present", status 3); the LLMNR answer.
    EXPECT_EQ(out, "2,,,,,,,,,,\n"
                   ",2,,,1,1,,,,,\n"
                   ",,136,1,,,,,,,\n"
                   ",,,,1,3,5.1.2.3,,120,,\n"
                   ",,,,,1,,fd54:6172:6e65:6c6c::501:203,30,,\n");
}

// ---- The system's DHCP client on a real adapter ----------------------------

TEST_F(local_answers, udhcpc_on_the_adapter_is_leased_the_domain_address)
{
    if (!netns_available() || access("/dev/net/tun", R_OK | W_OK) != 0)
        GTEST_SKIP() << "needs root, the ip command and /dev/net/tun";
    if (run_child({"busybox", "true"}) != 0)
        GTEST_SKIP() << "needs busybox for udhcpc";
    temp_root root;
    netns ns("l7a");
    ASSERT_TRUE(ns.ok());
    ASSERT_TRUE(ns.ip({"tuntap", "add", "mode", "tap", "name", "tnl0"}));
    // The alias is the name under which the tap_win32 below is opened.
    ASSERT_TRUE(ns.ip({"link", "set", "tnl0", "alias", "Tarnell"}));
    // Nothing of the kernel's own IPv6 on the link.
    ASSERT_EQ(ns.run({"sysctl", "-q", "-w", "net.ipv6.conf.tnl0.disable_ipv6=1"}), 0);
    const std::string script = std::string(test_paths::source_dir) + "/tests/client2/engine/udhcpc_report.sh";

    ns.enter([&] {
        netdev_device dev;
        ASSERT_TRUE(netdev_device_new("tnl0", dev));
        // Declared before the domain, so the loop outlives the adapter that is registered with it.
        evl tap_loop;
        ASSERT_TRUE(tap_loop.init());
        vpn_domain d("Tarnell", std::make_unique<tap_win32>("Tarnell", false, tap_loop), nullptr, eng.ctx());
        vpn_domain_cfg c;
        c.enabled = true;
        c.l2 = false;
        c.ip4 = own_ip;
        c.mask = 0xffff0000;
        d.config(c);
        d.enable();
        seams().finish_jobs();
        ASSERT_EQ(d.state, VPN_up);
        ASSERT_TRUE(ns.ip({"link", "set", "tnl0", "up"}));

        // udhcpc stays in the foreground, quits once it has a lease and gives up after 5 tries one
        // second apart, so it ends by itself either way. The script prints what was leased.
        child_process dhcp(ns.exec({"busybox", "udhcpc", "-i", "tnl0", "-f", "-q", "-n", "-t", "5", "-T", "1", "-s",
                                    script}));
        ASSERT_TRUE(dhcp.started());
        // The domain answers on this thread's loop while udhcpc waits.
        int status = -1;
        // One thread both serves the adapter and watches the client, so the wait for its exit must
        // not block. 400 rounds of 25 ms are ten seconds, longer than udhcpc's own tries take.
        for (int i = 0; i < 400 && status == -1; ++i) {
            tap_loop.run_once(25);
            status = dhcp.wait_exit(0);
        }
        EXPECT_EQ(child_process::exit_code(status), 0) << dhcp.output();
        // The empty router is part of the check: nothing was leased to this domain, so the option
        // must be missing.
        EXPECT_NE(dhcp.output().find("udhcpc: bound ip=5.1.2.3 subnet=255.255.0.0 router= lease=86400 "
                                     "serverid=5.1.0.1\n"),
                  std::string::npos)
            << dhcp.output();
        // The domain is disabled and the jobs this queues are finished while the adapter and its
        // loop still exist.
        d.disable();
        seams().finish_jobs();
    });
}

} // namespace
