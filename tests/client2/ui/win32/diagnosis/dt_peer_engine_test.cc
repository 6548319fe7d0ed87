// The peer test in the self-diagnosis window's peer mode, end to end: two
// engine programs with their TAPs in namespaces of their own, linked
// directly through tarnell-testserver's networks (the servers' remote-test
// bit set), and engine A's link, `ui` and the window in this process. The
// findings come from real changes inside the namespaces, each undone
// before the next: an nftables rule dropping input on B's TAP, A's route to
// B's virtual address through another link, the IPv4 address taken off A's
// TAP, a stand-in resolved (on a private bus, which both engines use) that
// holds other DNS servers for A's TAP, and B's engine stopped. Needs root,
// ip, nft and /dev/net/tun.

#include "client2/ui/win32/diagnosis/dialog_diagnostic.h"
#include "client2/ui/win32/diagnosis/dt_peer.h"

#include "client2/ui/text/lng.h"
#include "diag_spy.h"
#include "support/fake_resolve1.h"
#include "support/linked_engine_pair.h"
#include "support/private_bus.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

struct outcome {
    uint32_t level = 99;
    std::string info;
    std::string local;   // the "Local results" section
    std::string remote;  // the "Peer results" section
    int finishes = 0;
};

struct dt_peer_engine : ::testing::Test, linked_engine_pair {
    std::unique_ptr<private_bus> bus;
    std::unique_ptr<fake_resolve1> resolved;
    std::string ip_a, ip_b;

    dt_peer_engine() : linked_engine_pair("dtp", "10.226.0") {}

    void SetUp() override
    {
        if (!netns_available() || access("/dev/net/tun", R_OK | W_OK) != 0 || access("/usr/sbin/nft", X_OK) != 0)
            GTEST_SKIP() << "needs root, ip, nft and /dev/net/tun";
        ASSERT_TRUE(lng_parse(""));
        // Before the engines start, so that they find it as their system bus.
        bus = std::make_unique<private_bus>();
        ASSERT_TRUE(bus->ok());
        resolved = std::make_unique<fake_resolve1>();
        ASSERT_TRUE(resolved->ok());

        options.account_bits = 0x10;
        options.settings = [](const std::string&) { return "Conn.DisableUpnp 1\nPeer.KaUdpLink 1000\n"; };
        std::string error;
        ASSERT_TRUE(start(error)) << error;
        ASSERT_TRUE(direct_link_up(error, true)) << error;
        ip_a = pair->a->own_address();
        ip_b = pair->b->own_address();
        ASSERT_FALSE(ip_a.empty());
        ASSERT_FALSE(ip_b.empty());
        for (auto* ns : {&pair->ns_a, &pair->ns_b})
            ASSERT_NE(wait_ip(*ns, {"-o", "-4", "addr", "show", "dev", "tnl0"}, "inet 10.").find("inet 10."),
                      std::string::npos);

        ASSERT_TRUE(link_to_a());
        // B's remote-test versions come with the key exchange.
        ASSERT_TRUE(pump_until([&] {
            auto* found = u.find_peer(pair->id_b);
            return link.state == IPCS_ready && found && found->test_versions.count(1);
        })) << pair->a->program->output();
    }
    // The engines stop while the private bus and resolved still run.
    void TearDown() override
    {
        std::string error;
        stop(error);
    }

    bool pump_until(const std::function<bool()>& done, int seconds = 30)
    {
        return run_until(
            [&] {
                QCoreApplication::processEvents();
                return done();
            },
            seconds);
    }

    // One run of the window in peer mode for B.
    outcome diagnose(uint32_t timeout_ms = 15000)
    {
        CDialogDiagnostic dlg(u, nullptr, false);
        dlg.run().progress_pause_ms = 0;
        dlg.run().finish_pause_ms = 0;
        diag_spy watch(dlg);
        dlg.AddTest(std::make_unique<DTPeer>(&watch, u, dlg.clock(), pair->id_b, timeout_ms));
        dlg.mode = DIAG_peer;
        dlg.peer = u.find_peer(pair->id_b);
        dlg.Create();
        dlg.OnStart();
        EXPECT_TRUE(pump_until([&] { return !dlg.busy(); }));
        outcome o;
        o.level = watch.code();
        o.info = watch.info;
        o.finishes = watch.finishes;
        const size_t local = watch.details.find("Local results:");
        const size_t remote = watch.details.find("Peer results: [" + pair->id_b + "]");
        EXPECT_NE(local, std::string::npos) << watch.details;
        EXPECT_NE(remote, std::string::npos) << watch.details;
        if (local != std::string::npos && remote != std::string::npos) {
            o.local = watch.details.substr(local, remote - local);
            o.remote = watch.details.substr(remote);
        }
        return o;
    }
    void expect_clean(const char* after)
    {
        SCOPED_TRACE(after);
        outcome o = diagnose();
        EXPECT_EQ(o.level, DIAG_green) << o.local << o.remote << pair->a->program->output();
        EXPECT_EQ(o.info, "OK");
        EXPECT_EQ(o.finishes, 1);
    }
    int tap_index_a() const
    {
        return int(number_after(netns_ip_output(pair->ns_a, {"-o", "link", "show", "dev", "tnl0"}), ""));
    }
};

} // namespace

TEST_F(dt_peer_engine, real_findings_on_both_sides_and_clean_runs_between)
{
    expect_clean("at the start");
    netns& ns_a = pair->ns_a;
    netns& ns_b = pair->ns_b;

    {
        SCOPED_TRACE("input dropped on B's TAP");
        ASSERT_EQ(run_in(ns_b, {"nft", "add", "table", "inet", "dtp"}).status, 0);
        ASSERT_EQ(run_in(ns_b, {"nft", "add", "chain", "inet", "dtp", "in",
                                "{ type filter hook input priority 0 ; }"}).status, 0);
        ASSERT_EQ(run_in(ns_b, {"nft", "add", "rule", "inet", "dtp", "in", "iifname", "tnl0", "drop"}).status, 0);
        outcome o = diagnose();
        EXPECT_NE(o.level, DIAG_green);
        EXPECT_NE(o.remote.find("traffic blocked, check firewall settings"), std::string::npos) << o.remote;
        ASSERT_EQ(run_in(ns_b, {"nft", "delete", "table", "inet", "dtp"}).status, 0);
    }
    expect_clean("the rule removed");

    {
        SCOPED_TRACE("A's route to B's address through another link");
        ASSERT_TRUE(ns_a.ip({"link", "add", "side0", "type", "veth", "peer", "name", "side1"}));
        ASSERT_TRUE(ns_a.ip({"link", "set", "side0", "up"}));
        ASSERT_TRUE(ns_a.ip({"link", "set", "side1", "up"}));
        ASSERT_TRUE(ns_a.ip({"route", "add", ip_b + "/32", "dev", "side0"}));
        // Loose reverse-path filtering: B's probes still reach A's socket.
        for (const char* dev : {"all", "tnl0"})
            ASSERT_EQ(ns_a.run({"sysctl", "-qw", std::string("net.ipv4.conf.") + dev + ".rp_filter=2"}), 0);
        outcome o = diagnose();
        EXPECT_NE(o.level, DIAG_green);
        EXPECT_NE(o.local.find("\tTraffic test: Outbound traffic blocked, check firewall settings\n"),
                  std::string::npos)
            << o.local;
        ASSERT_TRUE(ns_a.ip({"link", "del", "side0"}));
    }
    expect_clean("the route removed");

    {
        SCOPED_TRACE("other DNS servers for A's TAP in resolved");
        const int index = tap_index_a();
        ASSERT_GT(index, 0);
        fake_resolve1::link_state given;
        {
            std::lock_guard<std::mutex> lock(resolved->m);
            given = resolved->held[index];
        }
        resolved->hold(index, {0x08080808}, {});
        outcome o = diagnose();
        EXPECT_EQ(o.level, DIAG_yellow);
        EXPECT_NE(o.local.find("\tAdapter configuration: \n\t\t\tDHCP settings are invalid\n"), std::string::npos)
            << o.local;
        std::lock_guard<std::mutex> lock(resolved->m);
        resolved->held[index] = given;
    }
    expect_clean("resolved holding the given settings again");

    {
        SCOPED_TRACE("the IPv4 address taken off A's TAP");
        const std::string addrs = netns_ip_output(ns_a, {"-o", "-4", "addr", "show", "dev", "tnl0"});
        const size_t at = addrs.find("inet ");
        ASSERT_NE(at, std::string::npos);
        const std::string cidr = addrs.substr(at + 5, addrs.find(' ', at + 5) - at - 5);
        ASSERT_TRUE(ns_a.ip({"addr", "del", cidr, "dev", "tnl0"}));
        outcome o = diagnose();
        EXPECT_NE(o.level, DIAG_green);
        EXPECT_NE(o.local.find("\t\t\tIPv4 address is invalid\n"), std::string::npos) << o.local;
        ns_a.ip({"addr", "add", cidr, "dev", "tnl0"});
    }
    expect_clean("the address back");

    {
        SCOPED_TRACE("B's engine stopped: no answer");
        ASSERT_EQ(kill(pair->b->program->pid(), SIGSTOP), 0);
        outcome o = diagnose(8000);
        kill(pair->b->program->pid(), SIGCONT);
        EXPECT_EQ(o.level, DIAG_yellow);
        EXPECT_EQ(o.info, "Problems found");
        EXPECT_NE(o.local.find("\tTraffic test: Timeout\n"), std::string::npos) << o.local;
        EXPECT_NE(o.remote.find("\tTraffic test: Timeout\n"), std::string::npos) << o.remote;
    }
}
