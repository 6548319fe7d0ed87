// Two engine programs, each in a network namespace of its own with its TAP
// (made by `tarnell-2 --add-tap Tarnell`), log in to tarnell-testserver in
// a third, join one network and key their tunnel on the direct path; then
// the kernel's own ping, ARP and neighbour discovery run over the TAPs:
// the engines carry the frames between them. Both accounts have IPv6 on
// (Bits 0x20), so each TAP holds its virtual IPv4 and IPv6 address. One
// engine pair serves every case. A's engine answers a peer's mDNS query
// for A's computer name itself unless its setting is off; then the query
// reaches A's adapter. Last, A gives B an alias address: ping and a DNS
// answer from B's name server reach A carrying the alias, while B sees its
// own address. Needs root, /dev/net/tun, ping, python3, tshark and dnsmasq.

#include "client2/shared/ipc_types.h"
#include "client2/shared/shared_config.h"
#include "support/engine_pair.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

// Asks a name over DNS or mDNS and prints the answers.
const std::string name_query = std::string(test_paths::source_dir) + "/tests/client2/engine/name_query.py";

// The virtual IPv6 address of a virtual IPv4 address: the VPN prefix and
// the four bytes.
std::string vpn_ip6_text(const std::string& ip4)
{
    uint8_t a[16] = {0xfd, 0x54, 0x61, 0x72, 0x6e, 0x65, 0x6c, 0x6c};
    inet_pton(AF_INET, ip4.c_str(), a + 12);
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, a, text, sizeof text);
    return text;
}

// The MAC of a layer-3 domain's adapter and the one by which it names a
// peer: 7a:79 and the address.
std::string peer_mac_text(const std::string& ip4)
{
    uint8_t a[4] = {};
    inet_pton(AF_INET, ip4.c_str(), a);
    char text[32];
    snprintf(text, sizeof text, "7a:79:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3]);
    return text;
}

// Sends the engine's settings back with MDNS.AutoResponse changed, as a
// user interface does; true when the engine took them.
bool set_mdns_auto(const engine_box& e, bool on)
{
    // A fresh connection: its sync answer holds the settings as they are now.
    raw_client c;
    if (!c.connect(e.root.path() + "/run/tarnell-2/Tarnell2.Rpc") || !c.handshake(false))
        return false;
    parser p(c.sync_answer);
    p.take(1);
    shared_config cfg;
    shared_config_read(p, cfg);
    cfg.mdns_auto = on;
    bytes m = msg_of(IPC_set_config);
    shared_config_write(m, cfg);
    bytes answer;
    return c.send(m) && c.wait_event(IPC_set_config, answer, 10000) && answer.size() >= 2
        && uint8_t(answer[1]) == IPCR_ok;
}

} // namespace

TEST(ping_program, two_engines_carry_ping_between_their_taps)
{
    if (!netns_available() || access("/dev/net/tun", R_OK | W_OK) != 0 || access("/usr/bin/ping", X_OK) != 0
        || access("/usr/bin/tshark", X_OK) != 0 || access("/usr/sbin/dnsmasq", X_OK) != 0)
        GTEST_SKIP() << "needs root, ip, /dev/net/tun, ping, tshark and dnsmasq";
    engine_pair_options o;
    o.tag = "png";
    o.subnet = "10.216.0";
    o.taps = true;
    o.account_bits = 0x20;
    // In lower case: the answer names it in upper case.
    o.hostname_a = "tarnella";
    o.settings = [](const std::string&) { return "Conn.DisableUpnp 1\nPeer.KaUdpLink 1000\n"; };
    engine_pair pair(test_paths::tarnell_2, test_paths::testserver, o);
    std::string error;
    ASSERT_TRUE(pair.start(error)) << error;
    engine_box& a = *pair.a;
    engine_box& b = *pair.b;

    EXPECT_EQ(pair.control.command("link path direct"), "ok\n");
    ASSERT_TRUE(a.wait_active(pair.id_b, 1, false)) << a.program->output() << pair.server.process().output();
    ASSERT_TRUE(b.wait_active(pair.id_a, 1, false)) << b.program->output();

    const std::string ip_a = a.own_address(), ip_b = b.own_address();
    ASSERT_FALSE(ip_a.empty());
    ASSERT_FALSE(ip_b.empty());
    ASSERT_NE(ip_a, ip_b);
    const std::string ip6_a = vpn_ip6_text(ip_a), ip6_b = vpn_ip6_text(ip_b);
    // Each TAP holds its addresses, the IPv6 one past duplicate detection.
    for (auto [e, ns, ip4, ip6] : {std::tuple{&a, &pair.ns_a, ip_a, ip6_a}, std::tuple{&b, &pair.ns_b, ip_b, ip6_b}}) {
        std::string addrs = wait_ip(*ns, {"-o", "addr", "show", "dev", "tnl0"}, "inet " + ip4 + "/8");
        ASSERT_NE(addrs.find("inet " + ip4 + "/8"), std::string::npos) << addrs << e->program->output();
        addrs = wait_ip(*ns, {"-o", "-6", "addr", "show", "dev", "tnl0", "-tentative"}, "inet6 " + ip6 + "/96");
        ASSERT_NE(addrs.find("inet6 " + ip6 + "/96"), std::string::npos) << addrs << e->program->output();
        // The MAC of its own address, although the address came after the
        // adapter was opened.
        const std::string link = netns_ip_output(*ns, {"-o", "link", "show", "dev", "tnl0"});
        EXPECT_NE(link.find("link/ether " + peer_mac_text(ip4)), std::string::npos) << link;
    }

    {
        SCOPED_TRACE("IPv4 both ways");
        run_result r = run_in(pair.ns_a, {"ping", "-c3", "-i", "0.2", "-w", "20", ip_b});
        EXPECT_EQ(r.status, 0) << r.output << a.program->output() << b.program->output();
        r = run_in(pair.ns_b, {"ping", "-c3", "-i", "0.2", "-w", "20", ip_a});
        EXPECT_EQ(r.status, 0) << r.output;
        // The engine answered the kernel's ARP with the peer's MAC.
        const std::string neigh = netns_ip_output(pair.ns_a, {"neigh", "show", "dev", "tnl0"});
        EXPECT_NE(neigh.find(ip_b + " lladdr " + peer_mac_text(ip_b)), std::string::npos) << neigh;
    }
    {
        SCOPED_TRACE("IPv6 both ways");
        run_result r = run_in(pair.ns_a, {"ping", "-6", "-c3", "-i", "0.2", "-w", "20", ip6_b});
        EXPECT_EQ(r.status, 0) << r.output << a.program->output() << b.program->output();
        r = run_in(pair.ns_b, {"ping", "-6", "-c3", "-i", "0.2", "-w", "20", ip6_a});
        EXPECT_EQ(r.status, 0) << r.output;
    }

    {
        SCOPED_TRACE("mDNS for A's computer name answered by A's engine");
        run_result r = run_in(pair.ns_b, {"python3", name_query, "mdns", ip_b, "tarnella.local", "5"});
        EXPECT_EQ(r.status, 0) << r.output << a.program->output();
        EXPECT_NE(r.output.find("TARNELLA.LOCAL 1 0x8001 120 " + ip_a + "\n"), std::string::npos) << r.output;
    }
    {
        SCOPED_TRACE("mDNS with the setting off: the query reaches A's adapter");
        ASSERT_TRUE(set_mdns_auto(a, false)) << a.program->output();
        child_process capture(pair.ns_a.exec({"tshark", "-i", "tnl0", "-l", "-n", "-f", "udp port 5353"}));
        ASSERT_TRUE(capture.wait_for("Capturing on", helper_start_limit_ms)) << capture.output();
        // Asked again until the capture sees a query: its start line comes
        // before it sees packets, once by more than a query's wait.
        run_result r;
        const bool seen = send_until_captured(capture, "tarnella.local", [&] {
            r = run_in(pair.ns_b, {"python3", name_query, "mdns", ip_b, "tarnella.local", "1"});
            EXPECT_NE(r.status, 0) << "nothing answers now: " << r.output;
        });
        EXPECT_TRUE(seen) << capture.output();
    }
    {
        // Last: with the alias, B is no longer reached by its own address.
        SCOPED_TRACE("B reached through an alias in A's domain");
        const std::string alias = "10.9.0.7";
        const std::string set = a.cli({"vpn-alias", pair.id_b, alias});
        ASSERT_NE(set.find("VPN alias       : " + alias + "\n"), std::string::npos) << set << a.program->output();
        EXPECT_NE(set.find("VPN status     : ok\n"), std::string::npos) << set << temp_dir::read(a.cfg_dir + "/t2-engine.log");
        // B's side sees only the real addresses.
        child_process capture(pair.ns_b.exec({"tshark", "-i", "tnl0", "-l", "-n", "-f", "icmp", "-T",
            "fields", "-e", "ip.src", "-e", "ip.dst"}));
        ASSERT_TRUE(capture.wait_for("Capturing on", helper_start_limit_ms)) << capture.output();
        // Pinged until the capture sees a request: tshark says it captures
        // a moment before it does. The request's answer follows it.
        run_result r;
        const bool seen = send_until_captured(capture, ip_a + "\t" + ip_b + "\n", [&] {
            r = run_in(pair.ns_a, {"ping", "-c1", "-w", "5", alias});
            EXPECT_EQ(r.status, 0) << r.output << a.program->output();
        });
        EXPECT_TRUE(seen) << capture.output();
        EXPECT_TRUE(capture.wait_for(ip_b + "\t" + ip_a + "\n", 10000)) << capture.output();

        // A name server in B's namespace answers with B's own address; the
        // answer reaches A carrying the alias.
        child_process dns(pair.ns_b.exec({"dnsmasq", "-k", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
            "--bind-interfaces", "--listen-address=" + ip_b, "--port=53", "--pid-file=", "--log-facility=-",
            "--address=/host.test/" + ip_b}));
        ASSERT_TRUE(dns.wait_for("started", 20000)) << dns.output();
        r = run_in(pair.ns_a, {"python3", name_query, "dns", alias, "host.test", "5"});
        EXPECT_EQ(r.status, 0) << r.output << dns.output();
        EXPECT_NE(r.output.find("host.test 1 0x0001 "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(" " + alias + "\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find(ip_b), std::string::npos) << r.output;
    }

    EXPECT_TRUE(pair.stop(error)) << error;
}
