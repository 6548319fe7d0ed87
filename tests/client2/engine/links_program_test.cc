// Two engine programs and tarnell-testserver, each in a namespace of its
// own on one switch: both log in, A creates a network, B joins, both take
// it online, and the server's broker hands them connection data. The
// tunnel is keyed and authenticated (level 4) on one direct UDP link and
// the two exchange their VPN information; then nftables rules in A's
// namespace cut the path step by step and each fallback carries the
// tunnel: UDP between A and B dropped (relayed UDP), all UDP dropped (TCP
// over the sockets the server had them open, direct and through the TCP
// relay), everything between A and B dropped (a link through the server),
// and no link at all (the server's store-and-forward). Chat crosses on
// every path, and both chat logs hold it; on the relayed path a hundred
// chats arrive once each and in order while the relay loses, doubles and
// reorders datagrams. At the end both engines answer the server's TCP
// echo. Keep-alives every second show each step within seconds.

#include "support/engine_pair.h"
#include "support/test_paths.h"

#include "client2/shared/chat_records.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/peer_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// A set_peer of `peer` that shows the tunnel authenticated (level 4) with
// an active link of `kind` over TCP or UDP, with `only` the tunnel's one
// link; false after `seconds`.
bool authenticated_on(engine_box& e, const std::string& peer, uint8_t kind, bool tcp, bool only = false,
                      int seconds = 45)
{
    return e.wait_event([&](uint8_t type, parser& p) {
        if (type != IPC_set_peer)
            return false;
        peer_info r;
        peer_info_read(p, r);
        auto wanted = [&](const shared_link& l) { return l.active && l.kind == kind && l.tcp == tcp; };
        return r.peer.id == peer && r.auth_state == 4 && std::any_of(r.links.begin(), r.links.end(), wanted)
            && (!only || r.links.size() == 1);
    }, seconds);
}

// The texts of the received chats of `peer` that start with `prefix`, in
// arrival order: until `count` have come and three seconds more have shown
// no further copy, or for `seconds`.
std::vector<std::string> chats_from(engine_box& e, const std::string& peer, const std::string& prefix, size_t count,
                                    int seconds = 60)
{
    std::vector<std::string> got;
    auto take = [&](uint8_t type, parser& p) {
        if (type != IPC_ev_im_message || !p.take(16) || msg_get_string(p) != peer || msg_get_u8(p) != 0)
            return false;
        im_record r;
        im_record_read(p, r);
        if (r.text.starts_with(prefix))
            got.push_back(r.text);
        return got.size() > count;
    };
    if (e.wait_event([&](uint8_t type, parser& p) { return take(type, p) || got.size() == count; }, seconds))
        e.wait_event(take, 3);
    return got;
}

// The engine's log from the first line that holds `text`.
std::string log_from(const engine_box& e, const std::string& text)
{
    const std::string log = temp_dir::read(e.cfg_dir + "/t2-engine.log");
    const size_t at = log.find(text);
    return at == std::string::npos ? log : log.substr(log.rfind('\n', at) + 1);
}

} // namespace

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
    engine_pair pair(test_paths::tarnell_2, test_paths::testserver, o);
    std::string error;
    ASSERT_TRUE(pair.start(error)) << error;
    engine_box &a = *pair.a, &b = *pair.b;
    child_process& server = pair.server.process();
    testserver_control& control = pair.control;
    const netns& ns_a = pair.ns_a;
    const std::string id_a = pair.id_a, id_b = pair.id_b;

    auto step = [&](const char* path, uint8_t kind, bool tcp, bool only = false) {
        SCOPED_TRACE(path);
        EXPECT_EQ(control.command(std::string("link path ") + path), "ok\n");
        EXPECT_TRUE(authenticated_on(a, id_b, kind, tcp, only)) << a.program->output() << server.output();
        EXPECT_TRUE(authenticated_on(b, id_a, kind, tcp, only)) << b.program->output();
    };
    auto chat_a_to_b = [&](const std::string& text) {
        EXPECT_TRUE(a.chat(id_b, text));
        EXPECT_TRUE(b.wait_chat(id_a, text)) << b.program->output() << server.output();
    };

    // One direct UDP link, authenticated at both ends; once it is, each
    // side hands the other its VPN information.
    step("direct", 1, false, true);
    for (auto [e, other] : {std::pair{&a, id_b}, std::pair{&b, id_a}}) {
        const std::string line = "vpn: peer [" + other + "] uses [";
        std::string log;
        for (int i = 0; i < 50 && log.find(line) == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            log = temp_dir::read(e->cfg_dir + "/t2-engine.log");
        }
        EXPECT_NE(log.find(line), std::string::npos) << other;
    }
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
    chat_a_to_b("over the relay");
    // The cut direct link is given up after its missed keep-alives; until
    // then it asks the servers to rebuild the tunnel, which would start
    // it afresh and drop what its reliable datagrams still hold.
    EXPECT_TRUE(authenticated_on(a, id_b, 2, false, true, 60)) << a.program->output();
    EXPECT_TRUE(authenticated_on(b, id_a, 2, false, true, 60)) << b.program->output();
    // The relay loses a fifth of the datagrams, doubles one in twenty and
    // holds back a quarter behind the next: a hundred chats still arrive
    // once each and in order.
    EXPECT_EQ(control.command("link loss 20 5 25 7"), "ok\n");
    std::vector<std::string> sent;
    for (int i = 0; i < 100; ++i) {
        sent.push_back("lossy " + std::to_string(i));
        ASSERT_TRUE(a.chat(id_b, sent.back())) << i;
    }
    const std::vector<std::string> got = chats_from(b, id_a, "lossy ", sent.size());
    std::string order;
    for (const std::string& t : got)
        order += t.substr(6) + " ";
    EXPECT_EQ(got, sent) << got.size() << " came: " << order << "\nA's log from the first:\n"
                         << log_from(a, "lossy 0") << "\nB's log from the first:\n" << log_from(b, "lossy 0");
    EXPECT_EQ(control.command("link loss 0 0 0 1"), "ok\n");
    const std::string lossy = control.command("link stats");
    for (const char* what : {" lost ", " duplicated ", " held "})
        EXPECT_GT(number_after(lossy, what), 0) << what << lossy;

    rules.reset();
    rules = cut("meta l4proto udp drop;", "meta l4proto udp drop;");
    ASSERT_TRUE(rules->ok());
    step("tcp", 1, true);
    chat_a_to_b("over TCP");
    step("tcp-relayed", 2, true);
    chat_a_to_b("over the TCP relay");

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
    chat_a_to_b("through the server");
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

    // The servers' TCP echo: each engine connects to the server's own
    // responder, which answers in one write, and reports the answer.
    EXPECT_EQ(control.command("probe tcp-echo 0x1234 0xabcd"), "ok\n");
    auto times = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    std::string echo;
    for (int i = 0; i < 100; ++i) {
        echo = control.command("probe tcp");
        if (times(echo, "pong 0000abcd ") == 2 && times(echo, "00001234 answered closed\n") == 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(times(echo, "pong 0000abcd "), 2u) << echo;
    EXPECT_EQ(times(echo, "00001234 answered closed\n"), 2u) << echo;
    EXPECT_TRUE(pair.stop(error)) << error;
}
