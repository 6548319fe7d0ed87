// A gateway network between two engine programs in namespaces: engine A,
// the network's owner, is its gateway; its namespace has a second link
// `lan0` (named by Vpn.BridgeTo) to the namespace of the LAN, which holds
// 10.77.0.1/24 with dnsmasq and routes to an outside namespace holding
// 198.51.100.8. A's engine bridges its gateway domain's TAP with lan0 and
// comes up once its ARP probe for its LAN address is answered across the
// bridge. A's static pool 10.77.0.160-10.77.0.190 leases member B an
// address over their tunnel, with the routed subnet 198.51.100.0/24: B's
// system takes it by DHCP on its TAP, the LAN reaches B at B's roaming MAC
// and B reaches the LAN's router and the outside host. Needs root,
// /dev/net/tun, ping, busybox and dnsmasq.

#include "support/engine_pair.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// busybox udhcpc's event script: prints what the lease gave.
const std::string udhcpc_report = std::string(test_paths::source_dir) + "/tests/client2/engine/udhcpc_report.sh";

// The device of `addrs` (`ip -o addr show`) that holds `inet`.
std::string dev_holding(const std::string& addrs, const std::string& inet)
{
    for (size_t at = 0; at < addrs.size();) {
        const size_t end = addrs.find('\n', at);
        const std::string line = addrs.substr(at, end - at);
        if (line.find(inet) != std::string::npos) {
            const size_t s = line.find(": ") + 2;
            return line.substr(s, line.find(' ', s) - s);
        }
        at = end == std::string::npos ? addrs.size() : end + 1;
    }
    return {};
}

// dnsmasq's way of writing a client id: its bytes in hex, colon separated.
std::string hex_id(const std::string& id)
{
    std::string out;
    for (unsigned char c : id) {
        char buf[4];
        std::snprintf(buf, sizeof buf, out.empty() ? "%02x" : ":%02x", c);
        out += buf;
    }
    return out;
}

} // namespace

// Engine A as the gateway of a gateway network, bridged with a LAN that has
// dnsmasq and a router to the outside host; engine B not yet a member.
class gateway_program : public ::testing::Test {
protected:
    const std::string net = "900-000-077";

    // Everything up to the gateway's domain up, in namespaces named from
    // `tag` on the servers' `subnet` (each test its own, so that ctest may
    // run them side by side); `lease` is a first line of dnsmasq's leases
    // file, built once the engines' ids are known.
    void start(const std::string& tag, const std::string& subnet,
               const std::function<std::string(const engine_pair&)>& lease = {})
    {
        if (!netns_available() || access("/dev/net/tun", R_OK | W_OK) != 0 || access("/usr/bin/ping", X_OK) != 0
            || access("/usr/sbin/dnsmasq", X_OK) != 0 || access("/usr/bin/busybox", X_OK) != 0)
            GTEST_SKIP() << "needs root, ip, /dev/net/tun, ping, busybox and dnsmasq";
        engine_pair_options o;
        o.tag = tag;
        o.subnet = subnet;
        o.settings = [](const std::string&) {
            return "Conn.DisableUpnp 1\nPeer.KaUdpLink 1000\nVpn.BridgeTo lan0\nArp.Log 1\n";
        };
        pair = std::make_unique<engine_pair>(test_paths::tarnell_2, test_paths::testserver, o);
        std::string error;
        ASSERT_TRUE(pair->start(error)) << error;
        engine_box& a = *pair->a;

        // The LAN: A's lan0 at 10.77.0.2 with its default route through the
        // LAN's router 10.77.0.1, which forwards to the outside host.
        lan = std::make_unique<netns>(tag + "l");
        outside = std::make_unique<netns>(tag + "o");
        lan_link = std::make_unique<netns_veth>(pair->ns_a, "lan0", "10.77.0.2/24", *lan, "eth0", "10.77.0.1/24");
        out_link = std::make_unique<netns_veth>(*lan, "out0", "198.51.100.1/24", *outside, "eth0", "198.51.100.8/24");
        ASSERT_TRUE(lan_link->ok() && out_link->ok());
        ASSERT_TRUE(pair->ns_a.ip({"route", "add", "default", "via", "10.77.0.1"}));
        ASSERT_TRUE(outside->ip({"route", "add", "default", "via", "198.51.100.1"}));
        ASSERT_EQ(run_in(*lan, {"sysctl", "-q", "net.ipv4.ip_forward=1"}).status, 0);
        const std::string leases = dir.file("leases");
        temp_dir::write(leases, lease ? lease(*pair) + "\n" : "");
        dnsmasq = std::make_unique<child_process>(lan->exec({"dnsmasq", "-k", "--conf-file=/dev/null", "--no-resolv",
            "--no-hosts", "--bind-interfaces", "--interface=eth0",
            "--dhcp-range=10.77.0.100,10.77.0.150,255.255.255.0,1h", "--dhcp-leasefile=" + leases, "--user=root",
            "--pid-file=", "--log-facility=-"}));
        ASSERT_TRUE(dnsmasq->wait_for("started", 20000)) << dnsmasq->output();

        // A gateway network: A, its owner, is the gateway.
        ASSERT_EQ(pair->control.command("net add " + net + " gwnet " + pair->id_a + " pw77 40000"), "ok\n");
        const std::string domain = "Tarnell - " + net;
        ASSERT_TRUE(a.program->wait_for("vpn: gateway [tnlbr0] 10.77.0.2/255.255.255.0 (10.77.0.1)", 60000))
            << a.program->output();
        ASSERT_TRUE(a.program->wait_for("vpn: domain [" + domain + "] -> 'VPN_up'", 30000)) << a.program->output();
    }

    // B joins the network and links with A.
    void join_b()
    {
        const std::string joined = pair->b->cli({"join", "gwnet", "pw77"});
        ASSERT_NE(joined.find(" ok\n"), std::string::npos) << joined;
        EXPECT_EQ(pair->control.command("link path direct"), "ok\n");
        ASSERT_TRUE(pair->b->wait_active(pair->id_a, 1, false, 60)) << pair->b->program->output();
    }

    // Both engines' logs so far, for a failure's message.
    std::string logs() const
    {
        pair->a->program->wait_for("\x01", 500);
        return "A:\n" + pair->a->program->output() + "B:\n" + pair->b->program->output()
            + "dnsmasq:\n" + dnsmasq->output();
    }

    // B's adapter once its domain holds `inet`, with B's own address list in
    // `why` when none does.
    std::string b_dev_holding(const std::string& inet)
    {
        const std::string addrs = wait_ip(pair->ns_b, {"-o", "addr", "show"}, inet);
        std::string dev = dev_holding(addrs, inet);
        if (dev.empty())
            ADD_FAILURE() << "no " << inet << " on B:\n" << addrs << logs();
        return dev;
    }

    temp_dir dir;
    std::unique_ptr<engine_pair> pair;
    std::unique_ptr<netns> lan, outside;
    std::unique_ptr<netns_veth> lan_link, out_link;
    std::unique_ptr<child_process> dnsmasq;
};

TEST_F(gateway_program, a_gateway_bridges_its_lan_and_leases_its_member_an_address_there)
{
    ASSERT_NO_FATAL_FAILURE(start("gwy", "10.217.0"));
    if (IsSkipped())
        return;
    engine_box& a = *pair->a;
    // The probe was answered by the bridge's own address, not timed out.
    EXPECT_NE(a.program->output().find("arp: <- 10.77.0.2 is-at"), std::string::npos) << a.program->output();
    // The LAN link and the TAP are ports of the bridge that holds the address.
    const std::string ports = netns_ip_output(pair->ns_a, {"-o", "link", "show", "master", "tnlbr0"});
    EXPECT_NE(ports.find("lan0"), std::string::npos) << ports;
    EXPECT_NE(wait_ip(pair->ns_a, {"-o", "addr", "show", "dev", "tnlbr0"}, "10.77.0.2/24").find("10.77.0.2/24"),
              std::string::npos);
    // The gateway's own traffic still crosses its bridge.
    run_result r = run_in(pair->ns_a, {"ping", "-c1", "-w", "10", "198.51.100.8"});
    EXPECT_EQ(r.status, 0) << r.output;

    // The static pool, then B joins as a member.
    const std::string gw = a.cli({"gw-config", net, "static", "net", "10.77.0.160", "10.77.0.190", "255.255.255.0",
                                  "10.77.0.1", "add", "198.51.100.0/24"});
    ASSERT_EQ(gw.find("error"), std::string::npos) << gw;
    ASSERT_NO_FATAL_FAILURE(join_b());
    engine_box& b = *pair->b;
    ASSERT_TRUE(b.program->wait_for("vpn: -> RDDP_dhcp (reply, 10.77.0.160/255.255.255.0)", 60000)) << logs();
    // B's domain is configured with its lease.
    const std::string dev = b_dev_holding("inet 10.77.0.160/24");
    ASSERT_FALSE(dev.empty());

    // B's system asks its adapter by DHCP and is leased the same address.
    r = run_in(pair->ns_b, {"busybox", "udhcpc", "-i", dev, "-q", "-n", "-f", "-t", "5", "-s", udhcpc_report});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("ip=10.77.0.160 subnet=255.255.255.0"), std::string::npos) << r.output;

    // The LAN reaches B at B's roaming MAC, and B the LAN and beyond.
    r = run_in(*lan, {"ping", "-c1", "-w", "10", "10.77.0.160"});
    EXPECT_EQ(r.status, 0) << r.output << logs();
    const std::string neigh = netns_ip_output(*lan, {"neigh", "show", "10.77.0.160"});
    EXPECT_NE(neigh.find("lladdr 06:54:4e:"), std::string::npos) << neigh;
    // The routed subnet follows the address: the route goes in once the
    // configured address has given the adapter its own network's route.
    const std::string routes =
        wait_ip(pair->ns_b, {"route", "show", "198.51.100.0/24"}, "198.51.100.0/24 via 10.77.0.1");
    EXPECT_NE(routes.find("198.51.100.0/24 via 10.77.0.1"), std::string::npos) << routes << logs();
    for (const char* to : {"10.77.0.1", "198.51.100.8"}) {
        SCOPED_TRACE(to);
        r = run_in(pair->ns_b, {"ping", "-c1", "-w", "10", to});
        EXPECT_EQ(r.status, 0) << r.output << logs();
    }

    std::string error;
    EXPECT_TRUE(pair->stop(error)) << error;
}

TEST_F(gateway_program, a_dhcp_gateway_leases_its_member_the_address_the_lans_server_holds_for_it)
{
    // dnsmasq already holds a lease for B: its roaming MAC follows its
    // virtual address (the test server's second account, 10.0.0.2) and its
    // client id is its id.
    ASSERT_NO_FATAL_FAILURE(start("gwd", "10.219.0", [](const engine_pair& p) {
        return std::to_string(time(nullptr) + 3600) + " 06:54:4e:00:00:02 10.77.0.123 * " + hex_id(p.id_b);
    }));
    if (IsSkipped())
        return;
    const std::string gw = pair->a->cli({"gw-config", net, "dhcp"});
    ASSERT_EQ(gw.find("error"), std::string::npos) << gw;
    ASSERT_NO_FATAL_FAILURE(join_b());
    engine_box& b = *pair->b;
    ASSERT_TRUE(b.program->wait_for("vpn: -> RDDP_dhcp (reply, 10.77.0.123/255.255.255.0)", 60000)) << logs();
    const std::string dev = b_dev_holding("inet 10.77.0.123/24");
    ASSERT_FALSE(dev.empty());

    run_result r =
        run_in(pair->ns_b, {"busybox", "udhcpc", "-i", dev, "-q", "-n", "-f", "-t", "5", "-s", udhcpc_report});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("ip=10.77.0.123 subnet=255.255.255.0"), std::string::npos) << r.output << logs();
    r = run_in(pair->ns_b, {"ping", "-c1", "-w", "10", "10.77.0.1"});
    EXPECT_EQ(r.status, 0) << r.output << logs();
    // The LAN's server still holds B's lease under B's MAC.
    EXPECT_NE(temp_dir::read(dir.file("leases")).find("06:54:4e:00:00:02 10.77.0.123"), std::string::npos)
        << temp_dir::read(dir.file("leases"));

    std::string error;
    EXPECT_TRUE(pair->stop(error)) << error;
}
