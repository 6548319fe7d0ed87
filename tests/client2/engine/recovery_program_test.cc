// The tunnel comes back by itself. Two engine programs with their TAPs and
// tarnell-testserver, each in a namespace of its own (the engine pair), are
// in one network with their tunnel keyed on the direct path; then one of
// them is interrupted the ways a user's machine is: a logout and a new
// login, a stop and a start, a kill and a start, its control connection
// cut (by nftables, past the server's keep-alive limit) and let through
// again, and its network taken offline and online again. After each, with
// nothing but the login where one is needed, A's ping reaches B over the
// TAPs again and both sides show the tunnel keyed and authenticated, never
// as a legacy peer; neither engine logs an assertion or a drop that
// only a faulty server or peer would cause. The rows take A,
// then B, as the one interrupted; one pair serves them all, each row
// starting from the tunnel the one before brought back. Each row's time to
// recover is printed. Last, with TCP links up, a stop of A that outlasts
// its limit (Priv.StopLimit) gives up.
//
// The server's keep-alive limit and the engines' keep-alive interval are
// shortened, so the cut row waits seconds rather than minutes. Needs root,
// /dev/net/tun, ping and nft.

#include "support/engine_pair.h"
#include "support/test_paths.h"

#include "client2/shared/ipc_types.h"
#include "client2/shared/peer_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

enum class cut { relogin, stop_start, kill_start, control_cut, offline_online };

struct row {
    const char* name;
    bool on_b; // B is interrupted, A stays
    cut what;
};

const row rows[] = {
    {"A: logout, login", false, cut::relogin},
    {"A: SIGTERM, start", false, cut::stop_start},
    {"A: SIGKILL, start", false, cut::kill_start},
    {"A: control connection cut past the keep-alive limit", false, cut::control_cut},
    {"A: network offline, online", false, cut::offline_online},
    {"B: logout, login", true, cut::relogin},
    {"B: SIGTERM, start", true, cut::stop_start},
    {"B: SIGKILL, start", true, cut::kill_start},
    {"B: control connection cut past the keep-alive limit", true, cut::control_cut},
    {"B: network offline, online", true, cut::offline_online},
};

// What `tarnell-2 --cli peer` shows of a tunnel that is keyed and
// authenticated; empty when it does, else why not.
std::string unkeyed(const std::string& shown)
{
    if (shown.find("legacy") != std::string::npos)
        return "a legacy peer";
    if (shown.find("authentication : completed\n") == std::string::npos)
        return "not authenticated";
    if (shown.find("encryption     : (negotiating)") != std::string::npos)
        return "no encryption agreed";
    if (shown.find("VPN status     : error") != std::string::npos)
        return "a VPN device error";
    return {};
}

// The engine's assertions, and the drop lines for what the servers and a
// peer would send only if one of them were at fault: connection data about
// a peer the engine does not know, an unknown operation, a server frame on
// the wrong kind of link, a gateway's address request where there is no
// gateway. Lost, replayed and stale tunnel packets are expected while a
// tunnel comes back, so their drop lines are not looked for.
std::string assertion_lines(const engine_box& e)
{
    static const char* const faults[] = {
        "] assert ",
        " for unknown peer [",
        "no such peer in a domain",
        " unknown, dropped",
        " removes no ",
        ", a link of type ",
        " outside a gateway network, dropped",
        " to a member, dropped",
        " to the gateway, dropped",
    };
    const std::string log = temp_dir::read(e.cfg_dir + "/t2-engine.log");
    std::string found;
    size_t line = 0;
    while (line < log.size()) {
        const size_t end = std::min(log.find('\n', line), log.size());
        const std::string_view text(log.data() + line, end - line);
        if (std::any_of(std::begin(faults), std::end(faults),
                        [&](const char* f) { return text.find(f) != std::string_view::npos; }))
            found.append(text).append("\n");
        line = end + 1;
    }
    return found;
}

} // namespace

TEST(recovery_program, the_tunnel_comes_back_after_each_interruption)
{
    if (!netns_available() || access("/dev/net/tun", R_OK | W_OK) != 0 || access("/usr/bin/ping", X_OK) != 0
        || access("/usr/sbin/nft", X_OK) != 0)
        GTEST_SKIP() << "needs root, ip, /dev/net/tun, ping and nft";
    engine_pair_options o;
    o.tag = "rcv";
    o.subnet = "10.221.0";
    o.taps = true;
    o.server_keepalive_limit_ms = 3000;
    o.settings = [](const std::string&) { return "Conn.DisableUpnp 1\nPeer.KaUdpLink 1000\nConn.KaServer 1000\n"; };
    engine_pair pair(test_paths::tarnell_2, test_paths::testserver, o);
    std::string error;
    ASSERT_TRUE(pair.start(error)) << error;
    engine_box& a = *pair.a;
    engine_box& b = *pair.b;
    const std::string net_list = pair.control.command("net list");
    const std::string net_id = net_list.substr(0, net_list.find(' '));
    ASSERT_FALSE(net_id.empty()) << net_list;
    EXPECT_EQ(pair.control.command("link path direct"), "ok\n");

    const std::string ip_b = b.own_address();
    ASSERT_FALSE(ip_b.empty());
    // Until A's ping reaches B and both show the tunnel keyed; false after
    // `seconds`, with `why` saying what was missing last.
    auto recovered = [&](int seconds, std::string& why) {
        const auto end = clock_type::now() + std::chrono::seconds(seconds);
        while (clock_type::now() < end) {
            run_result r = run_in(pair.ns_a, {"ping", "-c1", "-W1", ip_b});
            if (r.status != 0) {
                why = "no ping";
                continue;
            }
            why = unkeyed(a.cli({"peer", pair.id_b}));
            if (why.empty())
                why = unkeyed(b.cli({"peer", pair.id_a}));
            if (why.empty())
                return true;
            why = "keyed: " + why;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    };
    std::string why;
    ASSERT_TRUE(recovered(60, why)) << why << a.program->output() << b.program->output();

    std::string report = "time to recover on this machine (from the login, the stop, the cut's end):\n";
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        engine_box& x = r.on_b ? b : a;
        const std::string& x_id = r.on_b ? pair.id_b : pair.id_a;
        const netns& x_ns = r.on_b ? pair.ns_b : pair.ns_a;
        // From the end of the interruption: the cut row's own seconds are
        // the keep-alive limit's.
        auto t0 = clock_type::now();
        switch (r.what) {
        case cut::relogin:
            ASSERT_NE(x.cli({"logout"}).find("ok"), std::string::npos);
            ASSERT_NE(x.cli({"login"}).find("ok"), std::string::npos);
            break;
        case cut::stop_start:
            ASSERT_EQ(child_process::exit_code(x.program->terminate(20000)), 0) << x.program->output();
            ASSERT_TRUE(x.start()) << x.program->output();
            break;
        case cut::kill_start:
            ASSERT_EQ(kill(x.program->pid(), SIGKILL), 0);
            x.program->wait_exit(20000);
            ASSERT_TRUE(x.start()) << x.program->output();
            break;
        case cut::control_cut: {
            const std::string port = std::to_string(pair.server.port);
            auto rules = std::make_unique<netns_nft>(x_ns,
                "table inet cut {\n chain out { type filter hook output priority 0; ip daddr " + pair.server_addr
                    + " tcp dport " + port + " drop; }\n chain in { type filter hook input priority 0; ip saddr "
                    + pair.server_addr + " tcp sport " + port + " drop; }\n}\n");
            ASSERT_TRUE(rules->ok());
            // Longer than the keep-alive limit: until the server has taken
            // the silent client offline.
            bool dropped = false;
            for (int i = 0; i < 300 && !dropped; ++i) {
                dropped = pair.control.command("net list").find(x_id + "+online") == std::string::npos;
                if (!dropped)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ASSERT_TRUE(dropped) << pair.control.command("net list");
            rules.reset();
            t0 = clock_type::now();
            break;
        }
        case cut::offline_online:
            ASSERT_NE(x.cli({"go-offline", net_id}).find("ok"), std::string::npos);
            ASSERT_NE(x.cli({"go-online", net_id}).find("ok"), std::string::npos);
            break;
        }
        const bool back = recovered(90, why);
        const double took = std::chrono::duration<double>(clock_type::now() - t0).count();
        if (!back)
            pair.server.process().wait_for("\n(never printed)", 200); // collects what it printed
        EXPECT_TRUE(back) << why << "\nA:\n" << temp_dir::read(a.cfg_dir + "/t2-engine.log") << "\nB:\n"
                          << temp_dir::read(b.cfg_dir + "/t2-engine.log") << pair.server.process().output();
        char line[128];
        snprintf(line, sizeof line, "  %-55s %5.1f s%s\n", r.name, took, back ? "" : " (not recovered)");
        report += line;
        EXPECT_EQ(assertion_lines(a), "");
        EXPECT_EQ(assertion_lines(b), "");
        if (!back)
            break;
    }
    std::printf("%s", report.c_str());

    // Last, the stop's own limit, with TCP links up: a stop that outlasts it
    // gives up with its log line and exit code. A limit of 1 ms is one that
    // every stop outlasts (going offline alone waits for the adapter's job
    // thread).
    a.add_settings("Priv.StopLimit 1\n");
    ASSERT_EQ(child_process::exit_code(a.program->terminate(20000)), 0) << a.program->output();
    ASSERT_TRUE(a.start()) << a.program->output();
    ASSERT_TRUE(recovered(90, why)) << why;
    EXPECT_EQ(pair.control.command("link path tcp"), "ok\n");
    EXPECT_TRUE(a.wait_event([&](uint8_t type, parser& p) {
        if (type != IPC_set_peer)
            return false;
        peer_info r;
        peer_info_read(p, r);
        return r.peer.id == pair.id_b
            && std::any_of(r.links.begin(), r.links.end(), [](const shared_link& l) { return l.tcp; });
    }, 45)) << a.program->output();
    const int status = a.program->terminate(20000);
    EXPECT_EQ(child_process::exit_code(status), 3) << status << a.program->output();
    EXPECT_NE(temp_dir::read(a.cfg_dir + "/t2-engine.log").find("app: the stop did not end within 1 ms, giving up\n"),
              std::string::npos);
    EXPECT_TRUE(pair.stop(error)) << error;
}
