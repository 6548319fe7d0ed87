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
// reorders datagrams. Keep-alives every second show each step within
// seconds.

#include "client2/shared/chat_records.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/peer_info.h"
#include "common/msg.h"
#include "support/child_process.h"
#include "support/engine_program.h"
#include "support/netns_links.h"
#include "support/raw_client.h"
#include "support/temp_dir.h"
#include "support/testserver_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace {

constexpr const char* server_addr = "10.214.0.1";
constexpr const char* addr_a = "10.214.0.2";
constexpr const char* addr_b = "10.214.0.3";

struct engine_box;
std::string log_from(const engine_box& e, const std::string& text);

long number_after(const std::string& text, const std::string& key)
{
    size_t at = text.find(key);
    if (at == std::string::npos)
        return -1;
    at += key.size();
    size_t end = text.find_first_not_of("0123456789", at);
    return end == at ? -1 : std::stol(text.substr(at, end - at));
}

struct engine_box {
    engine_box(const netns& ns, const std::string& pub_key, long port) : ns(ns)
    {
        cfg_dir = root.path() + "/cfg";
        std::filesystem::create_directories(cfg_dir);
        temp_dir::write(cfg_dir + "/t2-engine.cfg",
            std::string("Conn.LbMask 0\nConn.Mask 1\nConn.SrvAddr ") + server_addr + "\nConn.SrvPort "
                + std::to_string(port) + "\nConn.DisableUpnp 1\nPeer.KaUdpLink 1000\nPeer.KaTcpLink 1000\n"
                + "Chat.Log 1\nChat.Path " + root.path() + "/chat\n");
        std::filesystem::create_directories(root.path() + "/chat");
        temp_dir::write(cfg_dir + "/t2-server.key", pub_key);
    }

    bool start()
    {
        program = engine_program_start(TARNELL_2, ns, root.path(), cfg_dir);
        return program->wait_for(engine_running_line) && ui.connect(root.path() + "/run/tarnell-2/Tarnell2.Rpc")
            && ui.handshake(false);
    }

    std::string cli(const std::vector<std::string>& words) const
    {
        std::vector<std::string> argv{TARNELL_2, "--cli"};
        argv.insert(argv.end(), words.begin(), words.end());
        for (int attempt = 0;; attempt++) {
            child_process p(argv, {"TARNELL_ROOT=" + root.path()});
            p.wait_exit(20000);
            if (attempt == 3 || p.output().find("failed, busy") == std::string::npos)
                return p.output();
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        }
    }

    std::string id() const
    {
        std::string text = temp_dir::read(cfg_dir + "/t2-engine.id");
        size_t at = text.find_first_of("0123456789");
        return at == std::string::npos ? "" : text.substr(at, 11);
    }

    // Reads the user interface's events until a set_peer of `peer` shows
    // the tunnel authenticated (level 4) with an active link of `kind`
    // over TCP or UDP, with `only` the tunnel's one link; false after
    // `seconds`.
    bool wait_active(const std::string& peer, uint8_t kind, bool tcp, bool only = false, int seconds = 45)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        bytes m;
        while (std::chrono::steady_clock::now() < end) {
            if (!ui.read(m, 1000) || m.empty() || uint8_t(m[0]) != IPC_set_peer)
                continue;
            try {
                parser p(m);
                p.take(1);
                peer_info r;
                peer_info_read(p, r);
                if (r.peer.id != peer || r.auth_state != 4)
                    continue;
                auto wanted = [&](const shared_link& l) { return l.active && l.kind == kind && l.tcp == tcp; };
                if (std::any_of(r.links.begin(), r.links.end(), wanted) && (!only || r.links.size() == 1))
                    return true;
            } catch (const parser::err&) {
            }
        }
        return false;
    }

    // Reads the user interface's events until a set_peer of `peer` shows no
    // active link; false after `seconds`.
    bool wait_unlinked(const std::string& peer, int seconds = 30)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        bytes m;
        while (std::chrono::steady_clock::now() < end) {
            if (!ui.read(m, 1000) || m.empty() || uint8_t(m[0]) != IPC_set_peer)
                continue;
            try {
                parser p(m);
                p.take(1);
                peer_info r;
                peer_info_read(p, r);
                if (r.peer.id == peer
                    && std::none_of(r.links.begin(), r.links.end(), [](const shared_link& l) { return l.active; }))
                    return true;
            } catch (const parser::err&) {
            }
        }
        return false;
    }

    // Sends a chat text to a peer as the user interface does; true when the
    // engine took it for sending.
    bool chat(const std::string& peer, const std::string& text)
    {
        bytes m;
        msg_put_u8(m, IPC_im_message);
        msg_put_u8(m, 0);
        msg_put_string(m, peer);
        msg_put_string(m, text);
        if (!ui.send(m))
            return false;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bytes r;
        while (std::chrono::steady_clock::now() < end)
            if (ui.read(r, 1000) && r.size() >= 2 && uint8_t(r[0]) == IPC_im_message)
                return uint8_t(r[1]) == IPCR_ok;
        return false;
    }

    // Reads the user interface's events until a received chat of `peer`
    // carries `text`; false after `seconds`.
    bool wait_chat(const std::string& peer, const std::string& text, int seconds = 30)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        bytes m;
        while (std::chrono::steady_clock::now() < end) {
            if (!ui.read(m, 1000) || m.empty() || uint8_t(m[0]) != IPC_ev_im_message)
                continue;
            try {
                parser p(m);
                p.take(1);
                if (msg_get_string(p) == peer && m.find(text) != bytes::npos)
                    return true;
            } catch (const parser::err&) {
            }
        }
        return false;
    }

    // Reads the user interface's events for `seconds` or until `count`
    // received chats of `peer` that start with `prefix` have come and a
    // moment more has shown no further copy; their texts in arrival order.
    std::vector<std::string> chats_from(const std::string& peer, const std::string& prefix, size_t count,
                                        int seconds = 60)
    {
        std::vector<std::string> got;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        bytes m;
        while (std::chrono::steady_clock::now() < end) {
            if (!ui.read(m, 1000) || m.empty() || uint8_t(m[0]) != IPC_ev_im_message)
                continue;
            try {
                parser p(m);
                p.take(1);
                if (msg_get_string(p) != peer || msg_get_u8(p) != 0)
                    continue;
                im_record r;
                im_record_read(p, r);
                if (!r.text.starts_with(prefix))
                    continue;
                got.push_back(r.text);
                if (got.size() == count)
                    end = std::min(end, std::chrono::steady_clock::now() + std::chrono::seconds(3));
            } catch (const parser::err&) {
            }
        }
        return got;
    }

    const netns& ns;
    temp_dir root;
    std::string cfg_dir;
    std::unique_ptr<child_process> program;
    raw_client ui;
};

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
    netns ns_s("lks"), ns_a("lka"), ns_b("lkb");
    netns_switch sw("lkw");
    ASSERT_TRUE(ns_s.ok() && ns_a.ok() && ns_b.ok() && sw.ok());
    ASSERT_TRUE(sw.plug(ns_s, "e0", std::string(server_addr) + "/24"));
    ASSERT_TRUE(sw.plug(ns_a, "e0", std::string(addr_a) + "/24"));
    ASSERT_TRUE(sw.plug(ns_b, "e0", std::string(addr_b) + "/24"));

    temp_dir srv;
    const std::string ctl = srv.path() + "/ctl";
    child_process server(ns_s.exec({TARNELL_TESTSERVER, "--address", server_addr, "--server-key", srv.path() + "/key",
        "--server-pub", srv.path() + "/pub", "--control", ctl}));
    ASSERT_TRUE(server.wait_for("tsv: ready\n")) << server.output();
    long port = number_after(server.output(), "tsv: native port ");
    ASSERT_GT(port, 0);
    const std::string pub = temp_dir::read(srv.path() + "/pub");

    engine_box a(ns_a, pub, port);
    engine_box b(ns_b, pub, port);
    ASSERT_TRUE(a.start()) << a.program->output();
    ASSERT_TRUE(b.start()) << b.program->output();
    for (engine_box* e : {&a, &b}) {
        std::string login = e->cli({"login"});
        ASSERT_TRUE(login.ends_with(". ok\n")) << login << e->program->output();
    }
    const std::string id_a = a.id(), id_b = b.id();
    std::string created = a.cli({"create", "office", "pw4321"});
    ASSERT_NE(created.find(" ok\n"), std::string::npos) << created << server.output();
    std::string joined = b.cli({"join", "office", "pw4321"});
    ASSERT_NE(joined.find(" ok\n"), std::string::npos) << joined << server.output();

    testserver_control control;
    ASSERT_TRUE(control.connect(ctl));
    // Both online in the network: the broker finds the pair.
    for (int i = 0; i < 100 && control.command("net list").find(id_b + "+online") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    auto step = [&](const char* path, uint8_t kind, bool tcp, bool only = false) {
        SCOPED_TRACE(path);
        EXPECT_EQ(control.command(std::string("link path ") + path), "ok\n");
        EXPECT_TRUE(a.wait_active(id_b, kind, tcp, only)) << a.program->output() << server.output();
        EXPECT_TRUE(b.wait_active(id_a, kind, tcp, only)) << b.program->output();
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
    const std::string b_ip = addr_b;
    auto rules = cut("ip daddr " + b_ip + " meta l4proto udp drop;", "ip saddr " + b_ip + " meta l4proto udp drop;");
    ASSERT_TRUE(rules->ok());
    step("relayed", 2, false);
    chat_a_to_b("over the relay");
    // The cut direct link is given up after its missed keep-alives; until
    // then it asks the servers to rebuild the tunnel, which would start
    // it afresh and drop what its reliable datagrams still hold.
    EXPECT_TRUE(a.wait_active(id_b, 2, false, true, 60)) << a.program->output();
    EXPECT_TRUE(b.wait_active(id_a, 2, false, true, 60)) << b.program->output();
    // The relay loses a fifth of the datagrams, doubles one in twenty and
    // holds back a quarter behind the next: a hundred chats still arrive
    // once each and in order.
    EXPECT_EQ(control.command("link loss 20 5 25 7"), "ok\n");
    std::vector<std::string> sent;
    for (int i = 0; i < 100; ++i) {
        sent.push_back("lossy " + std::to_string(i));
        ASSERT_TRUE(a.chat(id_b, sent.back())) << i;
    }
    const std::vector<std::string> got = b.chats_from(id_a, "lossy ", sent.size());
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
    for (engine_box* e : {&a, &b}) {
        int status = e->program->terminate(20000);
        EXPECT_EQ(child_process::exit_code(status), 0) << status << e->program->output();
    }
}
