// Two engine programs and tarnell-testserver, each in a namespace of its
// own on one switch: both log in, A creates a network, B joins, both take
// it online, and the server's broker hands them connection data. The
// tunnel is keyed on a direct UDP link; then nftables rules in A's
// namespace cut the path step by step and each fallback carries the
// tunnel: UDP between A and B dropped (relayed UDP), all UDP dropped (TCP
// over the sockets the server had them open), everything between A and B
// dropped (a link through the server), and no link at all (the server's
// store-and-forward). Chat crosses on the direct path, through the server
// link and without a link, and both chat logs hold it. Keep-alives every
// second show each step within seconds.

#include "support/engine_pair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

TEST(links_program, the_tunnel_falls_back_path_by_path)
{
    if (!netns_available() || access("/usr/sbin/nft", X_OK) != 0)
        GTEST_SKIP() << "needs root, ip and nft";
    engine_pair_options o;
    o.tag = "lk";
    o.subnet = "10.214.0";
    o.settings = [](const std::string& root) {
        std::filesystem::create_directories(root + "/chat");
        return "Conn.DisableUpnp 1\nPeer.KaUdpLink 1000\nPeer.KaTcpLink 1000\nChat.Log 1\nChat.Path " + root
            + "/chat\n";
    };
    engine_pair pair(TARNELL_2, TARNELL_TESTSERVER, o);
    std::string error;
    ASSERT_TRUE(pair.start(error)) << error;
    engine_box &a = *pair.a, &b = *pair.b;
    child_process& server = pair.server.process();
    testserver_control& control = pair.control;
    const netns& ns_a = pair.ns_a;
    const std::string id_a = pair.id_a, id_b = pair.id_b;

    auto step = [&](const char* path, uint8_t kind, bool tcp) {
        SCOPED_TRACE(path);
        EXPECT_EQ(control.command(std::string("link path ") + path), "ok\n");
        EXPECT_TRUE(a.wait_active(id_b, kind, tcp)) << a.program->output() << server.output();
        EXPECT_TRUE(b.wait_active(id_a, kind, tcp)) << b.program->output();
    };

    step("direct", 1, false);
    // Chat rides the tunnel's reliable datagrams both ways.
    EXPECT_TRUE(a.chat(id_b, "hello from A"));
    EXPECT_TRUE(b.wait_chat(id_a, "hello from A")) << b.program->output();
    EXPECT_TRUE(b.chat(id_a, "hello from B"));
    EXPECT_TRUE(a.wait_chat(id_b, "hello from B")) << a.program->output();
    // Each side's chat log holds both lines (written just after the user
    // interface heard of the message, so it may need a moment).
    for (auto [e, other] : {std::pair{&a, id_b}, std::pair{&b, id_a}}) {
        const std::string path = e->root.path() + "/chat/peer-" + other + ".log";
        std::string log;
        for (int i = 0; i < 50; ++i) {
            log = temp_dir::read(path);
            if (log.find("hello from A") != std::string::npos && log.find("hello from B") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_NE(log.find("hello from A"), std::string::npos) << other << " " << log;
        EXPECT_NE(log.find("hello from B"), std::string::npos) << other << " " << log;
    }

    // The rules of A's namespace: what leaves it and what arrives.
    auto cut = [&](const std::string& out, const std::string& in) {
        return std::make_unique<netns_nft>(ns_a, "table inet cut {\n chain out { type filter hook output priority 0; "
            + out + " }\n chain in { type filter hook input priority 0; " + in + " }\n}\n");
    };
    const std::string b_ip = pair.addr_b;
    auto rules = cut("ip daddr " + b_ip + " meta l4proto udp drop;", "ip saddr " + b_ip + " meta l4proto udp drop;");
    ASSERT_TRUE(rules->ok());
    step("relayed", 2, false);

    rules.reset();
    rules = cut("meta l4proto udp drop;", "meta l4proto udp drop;");
    ASSERT_TRUE(rules->ok());
    step("tcp", 1, true);
    step("tcp-relayed", 2, true);

    // Only the control connection is left: nothing reaches B, no UDP goes
    // anywhere and the TCP relay is out of reach.
    const std::string out = server.output();
    long relay = number_after(out.substr(std::min(out.size(), out.find("tsv: relays udp "))), " tcp ");
    ASSERT_GT(relay, 0);
    rules.reset();
    rules = cut("ip daddr " + b_ip + " drop; meta l4proto udp drop; tcp dport " + std::to_string(relay) + " drop;",
                "ip saddr " + b_ip + " drop;");
    ASSERT_TRUE(rules->ok());
    // The servers drop every other link first, so the tunnel is keyed anew
    // through the server (a keyed tunnel sends nothing there by itself).
    EXPECT_EQ(control.command("link path none"), "ok\n");
    step("server", 3, true);
    EXPECT_TRUE(a.chat(id_b, "through the server"));
    EXPECT_TRUE(b.wait_chat(id_a, "through the server")) << b.program->output() << server.output();
    // With no link at all the text goes to the server, which hands it on.
    EXPECT_EQ(control.command("link path none"), "ok\n");
    EXPECT_TRUE(a.wait_unlinked(id_b)) << a.program->output();
    EXPECT_TRUE(a.chat(id_b, "stored at the server"));
    EXPECT_TRUE(b.wait_chat(id_a, "stored at the server")) << b.program->output() << server.output();
    const std::string log_b = temp_dir::read(b.cfg_dir + "/t2-engine.log");
    EXPECT_NE(log_b.find("ses: via-server msg, from [" + id_a + "]"), std::string::npos);

    std::string stats = control.command("link stats");
    EXPECT_EQ(stats.find("relayed 0 "), std::string::npos) << stats;
    EXPECT_EQ(stats.find("forwarded 0 "), std::string::npos) << stats;
    rules.reset();
    EXPECT_TRUE(pair.stop(error)) << error;
}
