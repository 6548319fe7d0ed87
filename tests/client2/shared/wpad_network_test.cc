// Proxy detection on a network of the test's own. A server namespace holds
// dnsmasq (DHCP, with option 252 naming a script, and DNS for the test's
// domains) and a web server with the scripts; a client namespace behind a
// veth pair takes a lease with busybox udhcpc, which records it as
// systemd-networkd does, and runs the discovery in a process of its own
// (proxy_probe) so that it sees the namespace's resolv.conf.

#include "support/child_process.h"
#include "support/fake_network_manager.h"
#include "support/netns.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

bool have(const char* path)
{
    return access(path, X_OK) == 0;
}

// A discovery asked to detect the script's location, with nothing else of
// the caller's environment in its way.
std::vector<std::string> probe_env(const temp_dir& home, const std::string& bus)
{
    return {"auto_proxy=wpad:", "AUTO_PROXY=", "http_proxy=", "HTTP_PROXY=", "https_proxy=", "HTTPS_PROXY=",
        "no_proxy=", "NO_PROXY=", "HOME=" + home.path(), "TMPDIR=" + home.path(), "DBUS_SYSTEM_BUS_ADDRESS=" + bus};
}

class wpad_network : public testing::Test {
protected:
    void SetUp() override
    {
        if (!netns_available() || !have("/usr/sbin/dnsmasq") || !have("/bin/busybox") || !have("/usr/bin/python3"))
            GTEST_SKIP() << "needs root, ip, dnsmasq, busybox and python3";
        ASSERT_TRUE(server.ok() && client.ok());
        ASSERT_TRUE(client.ip({"link", "add", "veth-c", "type", "veth", "peer", "name", "veth-s", "netns",
                               server.name()}));
        ASSERT_TRUE(server.ip({"addr", "add", "10.78.0.1/24", "dev", "veth-s"}));
        ASSERT_TRUE(server.ip({"link", "set", "veth-s", "up"}));
        ASSERT_TRUE(client.ip({"link", "set", "veth-c", "up"}));

        temp_dir::write(site.file("office-7.pac"),
            "function FindProxyForURL(url, host) { return 'PROXY dhcp-named:3128'; }\n");
        temp_dir::write(site.file("wpad.dat"),
            "function FindProxyForURL(url, host) {\n"
            "  return dnsDomainIs(host, '.tarnell.test') ? 'PROXY dns-found:8080' : 'DIRECT';\n}\n");
        web = std::make_unique<child_process>(server.exec(
            {"python3", "-u", "-m", "http.server", "80", "--bind", "10.78.0.1", "--directory", site.path()}));
        ASSERT_TRUE(web->wait_for(" (http", helper_start_limit_ms)) << web->output();

        // The DNS answers only for the test's domains, and names nothing
        // else (NXDOMAIN at once), so a walk that went too far would show in
        // its log of queries.
        dns = std::make_unique<child_process>(server.exec(
            {"dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--user=root", "--leasefile-ro", "--pid-file=",
             "--interface=veth-s", "--bind-interfaces", "--no-ping", "--no-resolv", "--no-hosts", "--local=/test/",
             "--log-queries", "--log-facility=-", "--dhcp-range=10.78.0.50,10.78.0.150,255.255.255.0,1h",
             "--dhcp-option=15,corp.tarnell.test", "--dhcp-option=252,http://10.78.0.1/office-7.pac",
             "--host-record=wpad.tarnell.test,10.78.0.1", "--host-record=wpad.refused.test,127.0.0.1"}));
        ASSERT_TRUE(dns->wait_for("DHCP, sockets bound exclusively")) << dns->output();
    }

    // Takes a lease in the client namespace; the lease file lands in
    // `leases`. The option's text as udhcpc reported it.
    std::string take_lease()
    {
        const std::string script = std::string(test_paths::source_dir) + "/tests/client2/shared/udhcpc_networkd.sh";
        child_process dhcp(client.exec({"busybox", "udhcpc", "-f", "-q", "-n", "-t", "20", "-T", "1", "-i", "veth-c",
                                        "-O", "wpad", "-s", script}),
                           {"LEASE_DIR=" + leases.path()});
        EXPECT_EQ(child_process::exit_code(dhcp.wait_exit(30000)), 0) << dhcp.output();
        const std::string& out = dhcp.output();
        EXPECT_NE(out.find("lease: ip=10.78.0."), std::string::npos) << out;
        size_t at = out.find(" wpad=");
        return at == std::string::npos ? "" : out.substr(at + 6, out.find('\n', at) - at - 6);
    }

    // One discovery with `search` as the client's search domain and the
    // lease files of `lease_folder`: its log and answer. Without a bus
    // address the discovery finds no bus (the machine's is out of reach).
    std::string discover(const std::string& search, const std::string& lease_folder, std::string bus = "")
    {
        if (bus.empty())
            bus = "unix:path=" + home.file("no-bus");
        EXPECT_TRUE(client.set_resolv_conf("nameserver 10.78.0.1\nsearch " + search + "\n"));
        child_process probe(client.exec({test_paths::proxy_probe, lease_folder, "30000", "srv.tarnell.test"}),
                            probe_env(home, bus));
        EXPECT_EQ(child_process::exit_code(probe.wait_exit(60000)), 0) << probe.output();
        return probe.output();
    }

    // Whether dnsmasq was asked for `name`'s IPv4 address, waiting for its
    // log line up to `wait_ms`.
    bool asked(const std::string& name, int wait_ms = 5000)
    {
        return dns->wait_for("query[A] " + name + " from", wait_ms);
    }

    netns server{"wpads"};
    netns client{"wpadc"};
    temp_dir site, leases, no_leases, home;
    std::unique_ptr<child_process> web, dns;
};

TEST_F(wpad_network, the_dhcp_servers_script_comes_first)
{
    const std::string option = take_lease();
    ASSERT_EQ(option, "http://10.78.0.1/office-7.pac");
    std::string out = discover("corp.tarnell.test", leases.path());
    EXPECT_NE(out.find("pxy: wpad: DHCP (networkd lease) gives http://10.78.0.1/office-7.pac\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("answer: dhcp-named:3128\n"), std::string::npos) << out;
    EXPECT_TRUE(web->wait_for("\"GET /office-7.pac HTTP/1.")) << web->output();
    EXPECT_FALSE(asked("wpad.corp.tarnell.test", 0)) << "DNS is not asked once DHCP has answered";

    // The same lease as NetworkManager shows it, with no lease file: its
    // primary connection's option.
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    fake_network_manager nm({{true, {{"ip_address", "10.78.0.60"}, {"wpad", option}}}}, 0);
    ASSERT_TRUE(nm.ok());
    out = discover("corp.tarnell.test", no_leases.path(), bus.address());
    EXPECT_NE(out.find("pxy: wpad: DHCP (NetworkManager) gives http://10.78.0.1/office-7.pac\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("answer: dhcp-named:3128\n"), std::string::npos) << out;
}

TEST_F(wpad_network, dns_walks_up_the_search_domain_to_its_registrable_part)
{
    // The lease gives the address; its option is not shown to the
    // discovery, which goes to DNS, from the search domain upwards, until a
    // wpad host answers.
    take_lease();
    std::string out = discover("a.corp.tarnell.test", no_leases.path());
    EXPECT_NE(out.find("pxy: wpad: DNS gives wpad.tarnell.test\n"), std::string::npos) << out;
    EXPECT_NE(out.find("answer: dns-found:8080\n"), std::string::npos) << out;
    EXPECT_TRUE(web->wait_for("\"GET /wpad.dat HTTP/1.")) << web->output();
    EXPECT_TRUE(asked("wpad.a.corp.tarnell.test")) << dns->output();
    EXPECT_TRUE(asked("wpad.corp.tarnell.test")) << dns->output();

    // No wpad host at any level: the walk ends at the registrable domain,
    // never asks the top-level one, and the connection stays direct.
    out = discover("a.corp.elsewhere.test", no_leases.path());
    EXPECT_NE(out.find("Could not detect proxy config script location"), std::string::npos) << out;
    EXPECT_NE(out.find("pxy: auto-configuration failed\n"), std::string::npos) << out;
    EXPECT_NE(out.find("answer: direct\n"), std::string::npos) << out;
    EXPECT_TRUE(asked("wpad.elsewhere.test")) << dns->output();

    // A DHCP answer that names a file on this machine is ignored; DNS then
    // finds a wpad host with no web server behind it: direct, with the
    // reason in the log.
    temp_dir::write(no_leases.file("2"), "OPTION_252=66696c653a2f2f2f6574632f686f73746e616d65\n");
    out = discover("refused.test", no_leases.path());
    EXPECT_NE(out.find("pxy: wpad: DHCP (networkd lease) names no web location, ignored\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("pxy: wpad: DNS gives wpad.refused.test\n"), std::string::npos) << out;
    EXPECT_NE(out.find("URLDownloadToFile failed"), std::string::npos) << out;
    EXPECT_NE(out.find("answer: direct\n"), std::string::npos) << out;

    // Every query of the walks above came before this one's: none of them
    // went above a registrable domain.
    ASSERT_TRUE(asked("wpad.refused.test")) << dns->output();
    EXPECT_EQ(dns->output().find("query[A] wpad.test "), std::string::npos) << dns->output();
}

// Each step of detection that waits on the network ends by the discovery's
// one deadline, whatever the resolver's own time-outs: here a name server
// that reads every query and answers none stalls the DNS walk, and the
// name lookup of a script that a lease names.
TEST(wpad_deadline, steps_that_stall_end_at_the_deadline)
{
    if (!netns_available() || !have("/usr/bin/python3"))
        GTEST_SKIP() << "needs root, ip and python3";
    netns ns("wpadt");
    ASSERT_TRUE(ns.ok());
    child_process dns(ns.exec({"python3", "-u", "-c",
        "import socket\n"
        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "s.bind(('127.0.0.1', 53))\n"
        "print('listening')\n"
        "while True:\n"
        "    s.recvfrom(512)\n"
        "    print('query')\n"}));
    ASSERT_TRUE(dns.wait_for("listening", helper_start_limit_ms)) << dns.output();
    // Waits as long as resolv.conf may ask for: a lookup on its own would
    // take minutes.
    ASSERT_TRUE(ns.set_resolv_conf("nameserver 127.0.0.1\nsearch a.stall.test\noptions timeout:30 attempts:5\n"));

    temp_dir leases, no_leases, home;
    std::string hex;
    for (unsigned char c : std::string("http://pac.stall.test/wpad.dat")) {
        char b[3];
        snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    temp_dir::write(leases.file("2"), "OPTION_252=" + hex + "\n");

    using std::chrono::milliseconds;
    constexpr int limit_ms = 1500;
    struct {
        const char* step;
        std::string lease_folder;
        const char* log;
    } cases[] = {
        {"the DNS walk", no_leases.path(), "pxy: wpad: out of time asking for wpad.a.stall.test\n"},
        {"the script's name lookup", leases.path(),
            "pxy: script download: out of time looking up pac.stall.test\n"},
    };
    for (auto& c : cases) {
        size_t queries = dns.output().size();
        auto started = std::chrono::steady_clock::now();
        child_process probe(
            ns.exec({test_paths::proxy_probe, c.lease_folder, std::to_string(limit_ms), "srv.tarnell.test"}),
            probe_env(home, "unix:path=" + home.file("no-bus")));
        int status = probe.wait_exit(120000);
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(child_process::exit_code(status), 0) << c.step << "\n" << probe.output();
        EXPECT_TRUE(dns.wait_for("query", 5000, queries)) << c.step << ": the name server was not asked";
        EXPECT_GE(took, milliseconds(limit_ms)) << c.step;
        // Room for a loaded machine, and still short of the name server's
        // first time-out (30 s), which a lookup on its own would wait out.
        EXPECT_LT(took, milliseconds(limit_ms + 20000)) << c.step;
        EXPECT_NE(probe.output().find(c.log), std::string::npos) << c.step << "\n" << probe.output();
        EXPECT_NE(probe.output().find("answer: direct\n"), std::string::npos) << c.step;
    }
}

} // namespace
