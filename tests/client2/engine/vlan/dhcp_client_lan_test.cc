// The LAN DHCP client against a real DHCP server: dnsmasq in namespace
// `lan` on a switch, a second host `lan2` beside it, and the gateway's side
// in namespace `gw`, where an AF_PACKET socket on the switch port stands in
// for the domain's bridged adapter. The fixture's net_cb sends what the
// client gives it on that socket, resolving unicast next hops with the
// domain's ARP cache as the gateway does, and hands every frame it reads
// back to the client. Root only.

#include "client2/engine/vlan/arp_cache.h"
#include "client2/engine/transport/drop_log.h"
#include "client2/engine/vlan/dhcp_client.h"

#include "client2/shared/shared_config.h"
#include "common/text_forms.h"
#include "dhcp_client_lease.h"
#include "events/evl.h"
#include "netlib2/arp_frame.h"
#include "netlib2/dhcp_msg.h"
#include "netlib2/nethdr.h"
#include "netlib2/wire.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/netns.h"
#include "support/netns_links.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>

namespace {

constexpr uint32_t lan_ip = 0x0a4d0001;  // 10.77.0.1, dnsmasq
constexpr uint32_t lan2_ip = 0x0a4d0002; // 10.77.0.2
constexpr uint32_t bcast = 0xFFFFFFFF;
const mac6 member_mac{0x06, 0x54, 0x4e, 0x10, 0x20, 0x30};
const std::string member_id = "123456789";

// The gateway's side of the LAN: what the domain does for the client.
class gateway_port : public evl_cb, public net_cb, public arp_cache_cb {
public:
    gateway_port(evl& loop, const shared_config& cfg) : evl_cb(loop), arp(this, this, cfg, loop) {}
    ~gateway_port() override
    {
        if (sock_.sock >= 0)
            close(sock_.sock);
    }

    // Opens the socket on `ifname` inside `ns`, promiscuous, since the
    // members' MACs are not the link's own.
    bool open(const netns& ns, const std::string& ifname)
    {
        int fd = -1;
        ns.enter([&] {
            fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ALL));
            if (fd < 0)
                return;
            index_ = int(if_nametoindex(ifname.c_str()));
            sockaddr_ll sa = {};
            sa.sll_family = AF_PACKET;
            sa.sll_protocol = htons(ETH_P_ALL);
            sa.sll_ifindex = index_;
            packet_mreq mr = {};
            mr.mr_ifindex = index_;
            mr.mr_type = PACKET_MR_PROMISC;
            if (index_ == 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0
                || setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mr, sizeof mr) != 0) {
                close(fd);
                fd = -1;
            }
        });
        if (fd < 0)
            return false;
        sock_.sock = fd;
        sock_.interest = EVL_read;
        return evl_sock_watch(sock_) == 0;
    }

    void net_send_frame(const uint8_t* frame, uint32_t len) override
    {
        record(frame, len, false, 0);
        write(frame, len);
    }
    void net_send_ip4(const uint8_t* frame, uint32_t len, uint32_t next_hop) override
    {
        record(frame, len, true, next_hop);
        std::vector<uint8_t> f(frame, frame + len);
        if (next_hop == bcast) {
            write(f.data(), len);
            return;
        }
        // Asked from the frame's own addresses, as the gateway asks for a
        // member's packet.
        bool pending = false;
        if (arp.lookup(next_hop, f.data(), wire_get32(f.data() + 26), f.data() + 6, &pending))
            write(f.data(), len);
        else if (pending)
            held_[next_hop].push_back(std::move(f));
    }
    void on_arp_resolved(uint32_t addr, const uint8_t mac[6]) override
    {
        for (auto& f : held_[addr]) {
            memcpy(f.data(), mac, 6);
            write(f.data(), uint32_t(f.size()));
        }
        held_.erase(addr);
    }
    void on_arp_failed(uint32_t addr) override { held_.erase(addr); }

    void on_timer(evl_timer&) override {}
    void on_event(evl_sock&, uint32_t) override
    {
        uint8_t buf[2048];
        for (;;) {
            sockaddr_ll from = {};
            socklen_t fl = sizeof from;
            ssize_t n = recvfrom(sock_.sock, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n <= 0)
                return;
            if (from.sll_pkttype == PACKET_OUTGOING || !client)
                continue;
            netbuf b{buf, buf + n};
            nethdr h;
            if (!netlib_parse_frame(&b, &h, 0))
                continue;
            if (h.mask == (NETHDR_eth2 | NETHDR_ip4 | NETHDR_udp) && wire_get16(h.l4) == 67
                && netbuf_len(&h.data) > 240)
                received.emplace_back(dhcp_type(h), loop().clock_ms());
            if (h.mask == (NETHDR_eth2 | NETHDR_arp)) {
                arp_packet a;
                arp_read(h.l3, &a);
                if (!arp_is_ip4_ether(a))
                    continue;
                arp.on_arp(a);
            }
            client->on_frame(h);
        }
    }

    std::vector<sent_frame> sent;
    // The DHCP replies read from the LAN: message type, arrival.
    std::vector<std::pair<uint8_t, int64_t>> received;
    arp_cache arp;
    dhcp_client* client = nullptr;

private:
    static uint8_t dhcp_type(const nethdr& h)
    {
        dhcp_msg m;
        return netlib_parse_dhcp(&h, &m) == DHCP_ok ? uint8_t(m.type) : 0;
    }
    void record(const uint8_t* frame, uint32_t len, bool ip4, uint32_t next_hop)
    {
        sent_frame f;
        read_sent(frame, len, f);
        f.ip4 = ip4;
        f.next_hop = next_hop;
        f.at_ms = loop().clock_ms();
        sent.push_back(std::move(f));
    }
    void write(const uint8_t* frame, uint32_t len)
    {
        sockaddr_ll to = {};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = index_;
        to.sll_halen = 6;
        memcpy(to.sll_addr, frame, 6);
        sendto(sock_.sock, frame, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    evl_sock sock_{this};
    int index_ = 0;
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> held_;
};

class dhcp_lan : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!netns_available())
            GTEST_SKIP() << "needs root and the ip command";
        ASSERT_TRUE(sw.ok() && lan.ok() && lan2.ok() && gw.ok());
        ASSERT_TRUE(sw.plug(lan, "l0", "10.77.0.1/24"));
        ASSERT_TRUE(sw.plug(lan2, "l0", "10.77.0.2/24"));
        ASSERT_TRUE(sw.plug(gw, "g0", ""));
        ASSERT_TRUE(loop.init());
        ASSERT_TRUE(port.open(gw, "g0"));
        port.client = &client;
    }

    // dnsmasq as the LAN's DHCP server, with `extra` options.
    void start_dnsmasq(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> argv = lan.exec(
            {"dnsmasq", "--no-daemon", "-C", "/dev/null", "--bind-interfaces", "--interface=l0",
             "--dhcp-range=10.77.0.100,10.77.0.150,255.255.255.0,2m", "--dhcp-option=3,10.77.0.1",
             "--dhcp-authoritative", "--no-ping", "--log-dhcp", "--dhcp-leasefile=" + dir.file("leases"),
             "--port=0", "--user=root", "--pid-file="});
        argv.insert(argv.end(), extra.begin(), extra.end());
        dnsmasq = std::make_unique<child_process>(argv);
        ASSERT_TRUE(dnsmasq->wait_for("DHCP, sockets bound exclusively")) << dnsmasq->output();
    }

    bool turn_until(const std::function<bool()>& done, int timeout_ms = 15000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            loop.run_once(20);
        }
        return true;
    }
    bool bound() const
    {
        const dhcp_info* i = client.find(member_id);
        return i && i->state == DHCP_bound;
    }
    size_t count(uint8_t type) const
    {
        return size_t(std::count_if(port.sent.begin(), port.sent.end(), [&](auto& f) { return f.type == type; }));
    }

    netns_switch sw{"dsw"};
    netns lan{"lan"}, lan2{"lan2"}, gw{"dgw"};
    temp_dir dir;
    std::unique_ptr<child_process> dnsmasq;
    evl loop;
    shared_config cfg;
    recording_pool_cb pool;
    gateway_port port{loop, cfg};
    drop_log drops;
    dhcp_client client{&port, &pool, cfg, drops, loop};
};

// The leases file line of the member: "<expiry> <mac> <ip> <name> <client id>".
std::string lease_line(const std::string& leases, const std::string& mac)
{
    size_t at = leases.find(" " + mac + " ");
    if (at == std::string::npos)
        return {};
    size_t start = leases.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return leases.substr(start, leases.find('\n', at) - start);
}

const char* const member_mac_text = "06:54:4e:10:20:30";
// "123456789" as dnsmasq writes a client id.
const char* const member_id_hex = "31:32:33:34:35:36:37:38:39";

TEST_F(dhcp_lan, a_member_leases_with_its_own_mac_and_client_id_and_renews_unicast_at_t1)
{
    start_dnsmasq({"--dhcp-option=58,6", "--dhcp-option=59,100"});
    std::string probe_output;
    child_process tshark(lan.exec({"tshark", "-i", "l0", "-l", "-n", "-f", "arp or udp port 67", "-T", "fields",
                                   "-e", "arp.opcode", "-e", "arp.dst.proto_ipv4", "-e", "eth.dst", "-e", "ip.dst",
                                   "-e", "dhcp.option.dhcp"}));
    ASSERT_TRUE(tshark.wait_for("Capturing on", helper_start_limit_ms)) << tshark.output();
    // tshark says it captures a moment before it does: the LAN asks for an
    // address that nobody holds until the capture shows the question.
    ASSERT_TRUE(send_until_captured(tshark, "1\t10.77.0.99\t", [&] {
        run_tool(lan.exec({"ping", "-c1", "-W1", "10.77.0.99"}), "", probe_output);
    })) << tshark.output();

    client.renew(member_id, 0, member_mac, "member-pc");
    ASSERT_TRUE(turn_until([&] { return !pool.events.empty(); })) << dnsmasq->output();
    ASSERT_TRUE(pool.events[0].ready) << dnsmasq->output();
    const ip_info info = pool.events[0].info;
    EXPECT_GE(info.addr, 0x0a4d0064u);
    EXPECT_LE(info.addr, 0x0a4d0096u);
    EXPECT_EQ(info.mask, 0xFFFFFF00u);
    EXPECT_EQ(info.router, lan_ip);
    std::string line;
    ASSERT_TRUE(turn_until([&] {
        line = lease_line(temp_dir::read(dir.file("leases")), member_mac_text);
        return !line.empty();
    }));
    EXPECT_NE(line.find(" " + ip4_to_text(info.addr) + " member-pc " + member_id_hex), std::string::npos) << line;

    int64_t first_end = client.find(member_id)->lease;
    // T1 after 6 s: the REQUEST goes to the server's MAC, which the gateway
    // asked for first; the server answers and the lease is extended.
    ASSERT_TRUE(turn_until([&] { return pool.events.size() >= 2; }, 20000)) << dnsmasq->output();
    EXPECT_TRUE(pool.events[1].ready);
    EXPECT_EQ(pool.events[1].info.addr, info.addr);
    EXPECT_TRUE(bound());
    EXPECT_GE(client.find(member_id)->lease, first_end + 5);
    const sent_frame& renewing = *std::find_if(port.sent.begin(), port.sent.end(),
                                               [](auto& f) { return f.type == 3 && f.ciaddr != 0; });
    EXPECT_EQ(renewing.next_hop, lan_ip);
    EXPECT_EQ(renewing.ip_dst, lan_ip);
    // tshark's lines: ARP opcode, ARP target, Ethernet destination, IPv4
    // destination, DHCP message type.
    ASSERT_TRUE(tshark.wait_for("\t10.77.0.1\t3\n")) << tshark.output();
    std::vector<std::string> lines;
    std::string out = tshark.output();
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(out.substr(at, nl - at));
    auto who_has = std::find(lines.begin(), lines.end(), "1\t10.77.0.1\tff:ff:ff:ff:ff:ff\t\t");
    auto request = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.ends_with("\t10.77.0.1\t3"); });
    ASSERT_NE(request, lines.end());
    EXPECT_LT(who_has, request) << out;
    std::string lan_link = netns_ip_output(lan, {"-br", "link", "show", "l0"});
    EXPECT_NE(lan_link.find(request->substr(2, 17)), std::string::npos) << out << lan_link;
}

TEST_F(dhcp_lan, without_a_server_gives_up_and_a_stale_address_is_refused)
{
    start_dnsmasq();
    dnsmasq->stop();
    cfg.dhcp_retran_min = 1000;
    cfg.dhcp_retran_max = 2000;
    client.renew(member_id, 0, member_mac, "member-pc");
    ASSERT_TRUE(turn_until([&] { return !pool.events.empty(); }));
    EXPECT_FALSE(pool.events[0].ready);
    ASSERT_EQ(count(1), 2u); // sent at 0 and after 1 s (+-1 s); 2 s later it gives up
    EXPECT_EQ(client.size(), 0u);
    loop.run_once(100);
    EXPECT_EQ(port.sent.size(), 2u);

    // A server again; the member asks for an address outside its range.
    // The usual retransmission, so that the NAK comes before the fallback.
    cfg.dhcp_retran_min = 4000;
    cfg.dhcp_retran_max = 32000;
    start_dnsmasq();
    port.sent.clear();
    client.renew(member_id, 0x0a4d00c8, member_mac, "member-pc");
    ASSERT_TRUE(turn_until([&] { return pool.events.size() >= 2; })) << dnsmasq->output();
    ASSERT_TRUE(pool.events[1].ready) << dnsmasq->output();
    EXPECT_NE(pool.events[1].info.addr, 0x0a4d00c8u);
    EXPECT_EQ(port.sent[0].type, 3);
    EXPECT_EQ(port.sent[0].opt32(50), 0x0a4d00c8u);
    ASSERT_GE(port.received.size(), 1u);
    EXPECT_EQ(port.received[0].first, 6) << dnsmasq->output(); // NAK
    ASSERT_GE(port.sent.size(), 2u);
    EXPECT_EQ(port.sent[1].type, 1);
    int64_t wait = port.sent[1].at_ms - port.received[0].second;
    EXPECT_GE(wait, 1500 - 20);
    EXPECT_LE(wait, 1500 + 1000);
}

TEST_F(dhcp_lan, an_address_another_host_answers_for_is_declined)
{
    // lan2 holds the address that the server pins for the member.
    ASSERT_TRUE(lan2.ip({"addr", "add", "10.77.0.140/24", "dev", "l0"}));
    start_dnsmasq({"--dhcp-host=06:54:4e:10:20:30,10.77.0.140"});
    cfg.dhcp_decline = 60000;
    log_capture logs;
    client.renew(member_id, 0, member_mac, "member-pc");
    ASSERT_TRUE(turn_until([&] { return count(4) == 1; })) << dnsmasq->output();
    EXPECT_TRUE(logs.contains("vpn: dhcp, <- arp 10.77.0.140 is-at ")) << logs.text();
    EXPECT_EQ(client.find(member_id)->state, DHCP_init);
    EXPECT_TRUE(dnsmasq->wait_for("DHCPDECLINE(l0) 10.77.0.140 06:54:4e:10:20:30")) << dnsmasq->output();
    EXPECT_TRUE(pool.events.empty());
}

// Replies that are not answers to the member's probe: lan2 says it has
// the address but to someone else, or answers a request of its own.
TEST_F(dhcp_lan, arp_replies_that_do_not_answer_the_probe_are_no_conflict)
{
    start_dnsmasq({"--dhcp-host=06:54:4e:10:20:30,10.77.0.140"});
    int fd = -1, index = 0;
    lan2.enter([&] {
        fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP));
        index = int(if_nametoindex("l0"));
    });
    ASSERT_GE(fd, 0);
    const mac6 lan2_mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
    client.renew(member_id, 0, member_mac, "member-pc");
    ASSERT_TRUE(turn_until([&] {
        return std::any_of(port.sent.begin(), port.sent.end(), [](auto& f) { return f.arp_op == ARP_request; });
    })) << dnsmasq->output();
    for (const auto& [tha, tpa] : {std::pair{member_mac, 0x0a4d0009u}, std::pair{lan2_mac, 0u}}) {
        std::vector<uint8_t> f = arp_frame(ARP_reply, lan2_mac, 0x0a4d008c, tha, tpa);
        memset(f.data(), 0xFF, 6); // broadcast, so that the switch floods it to the gateway
        sockaddr_ll to = {};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = index;
        to.sll_halen = 6;
        memcpy(to.sll_addr, f.data(), 6);
        EXPECT_EQ(sendto(fd, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), ssize_t(f.size()));
    }
    close(fd);
    ASSERT_TRUE(turn_until([&] { return !pool.events.empty(); }));
    EXPECT_TRUE(pool.events[0].ready);
    EXPECT_EQ(pool.events[0].info.addr, 0x0a4d008cu);
    EXPECT_EQ(count(4), 0u);
}

TEST_F(dhcp_lan, release_while_selecting_sends_nothing_and_release_of_a_lease_reaches_the_server)
{
    start_dnsmasq();
    client.renew("987654321", 0, mac6{0x06, 0x54, 0x4e, 0x10, 0x20, 0x31}, "other-pc");
    client.release("987654321");
    client.renew(member_id, 0, member_mac, "member-pc");
    ASSERT_TRUE(turn_until([&] { return !pool.events.empty(); })) << dnsmasq->output();
    ASSERT_TRUE(turn_until([&] {
        return !lease_line(temp_dir::read(dir.file("leases")), member_mac_text).empty();
    }));
    client.release(member_id);
    // Unicast: the loop turns while the gateway asks for the server's MAC.
    const std::string released = "DHCPRELEASE(l0) " + ip4_to_text(pool.events[0].info.addr);
    EXPECT_TRUE(turn_until([&] { return dnsmasq->wait_for(released, 10); })) << dnsmasq->output();
    EXPECT_EQ(count(7), 1u);
    // The client released while selecting never sent more than its DISCOVER.
    EXPECT_EQ(dnsmasq->output().find("DHCPREQUEST(l0) 10.77.0.1"), dnsmasq->output().rfind("DHCPREQUEST(l0)"));
    EXPECT_EQ(dnsmasq->output().find("DHCPRELEASE"), dnsmasq->output().rfind("DHCPRELEASE"));
}

} // namespace
