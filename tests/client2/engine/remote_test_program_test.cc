// The UDP probe test between two engine programs in namespaces of their
// own, each with its TAP: A's user interface asks for a remote test of B;
// A runs the probe test through its own adapter and B, asked by payload
// 0xE3, runs it towards A and sends its report back as 0xE4. The event
// carries both reports. With the datagrams to B routed away from A's TAP
// (a more specific route through another link, the reverse-path filter
// loose so that the probes still arrive) A's side times out with code 7.
// A mobile client that the test server plays sends A's adapter a UDP
// packet through the server; the answer comes back to the server bare.
// Needs root, /dev/net/tun and python3.

#include "client2/shared/ipc_types.h"
#include "support/engine_pair.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

// The report of a side: u32 adapter status, a count, u16 codes.
bytes report_of(uint16_t code)
{
    bytes r("\0\0\0\0\x01", 5);
    msg_put_u16(r, code);
    return r;
}

struct test_event {
    bytes local;
    bytes peer;
};

// A's user interface asks for the test of `peer` and reads the event.
bool remote_test(engine_box& a, const std::string& peer, test_event& out)
{
    bytes m = msg_of(IPC_remote_test_start);
    msg_put_u16(m, 1);
    msg_put_string(m, peer);
    msg_put_string(m, "udp");
    bytes ev;
    if (!a.ui.send(m) || !a.ui.wait_event(IPC_ev_remote_test, ev, 20000))
        return false;
    parser p(ev);
    p.take(1);
    out.local = msg_get_string(p);
    out.peer = msg_get_string(p);
    return p.at_end();
}

std::string hex(const bytes& b)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

} // namespace

TEST(remote_test_program, both_sides_report_and_a_route_past_the_tap_gives_code_7)
{
    if (!netns_available() || access("/dev/net/tun", R_OK | W_OK) != 0 || access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs root, ip, /dev/net/tun and python3";
    engine_pair_options o;
    o.tag = "rtp";
    o.subnet = "10.218.0";
    o.taps = true;
    // 0x10: the servers say that the peer takes remote tests.
    o.account_bits = 0x10;
    o.settings = [](const std::string&) { return "Conn.DisableUpnp 1\nPeer.KaUdpLink 1000\n"; };
    engine_pair pair(test_paths::tarnell_2, test_paths::testserver, o);
    std::string error;
    ASSERT_TRUE(pair.start(error)) << error;
    engine_box& a = *pair.a;
    engine_box& b = *pair.b;
    EXPECT_EQ(pair.control.command("link path direct"), "ok\n");
    ASSERT_TRUE(a.wait_active(pair.id_b, 1, false)) << a.program->output() << pair.server.process().output();
    ASSERT_TRUE(b.wait_active(pair.id_a, 1, false)) << b.program->output();
    const std::string ip_b = b.own_address();
    ASSERT_FALSE(ip_b.empty());
    for (auto* ns : {&pair.ns_a, &pair.ns_b}) {
        std::string addrs;
        for (int i = 0; i < 100 && addrs.find("inet 10.") == std::string::npos; i++) {
            addrs = netns_ip_output(*ns, {"-o", "-4", "addr", "show", "dev", "tnl0"});
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_NE(addrs.find("inet 10."), std::string::npos) << addrs;
    }

    // The peer's remote-test versions come with the key exchange; until A
    // has them the peer's side reports "not supported".
    test_event ev;
    for (int i = 0; i < 10; i++) {
        ASSERT_TRUE(remote_test(a, pair.id_b, ev)) << a.program->output();
        if (ev.peer.size() == 7 && ev.peer.substr(5) != bytes("\xff\xff", 2))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_EQ(hex(ev.local), hex(report_of(1))) << a.program->output();
    EXPECT_EQ(hex(ev.peer), hex(report_of(1))) << b.program->output();

    // The datagrams to B leave through another link; the probes still
    // arrive at A's socket.
    netns& ns = pair.ns_a;
    ASSERT_TRUE(ns.ip({"link", "add", "side0", "type", "veth", "peer", "name", "side1"}));
    ASSERT_TRUE(ns.ip({"link", "set", "side0", "up"}));
    ASSERT_TRUE(ns.ip({"link", "set", "side1", "up"}));
    ASSERT_TRUE(ns.ip({"route", "add", ip_b + "/32", "dev", "side0"}));
    for (const char* dev : {"all", "tnl0"})
        ASSERT_EQ(ns.run({"sysctl", "-qw", std::string("net.ipv4.conf.") + dev + ".rp_filter=2"}), 0);
    ASSERT_TRUE(remote_test(a, pair.id_b, ev)) << a.program->output();
    EXPECT_EQ(hex(ev.local), hex(report_of(7))) << a.program->output();
    const std::string log = temp_dir::read(a.cfg_dir + "/t2-engine.log");
    EXPECT_NE(log.find("TEST: 50, 0"), std::string::npos) << log;
    EXPECT_EQ(hex(ev.peer), hex(report_of(1))) << "B's side is not touched";

    {
        SCOPED_TRACE("a mobile client's packets through the server to A's TAP and back");
        const std::string m = "900-000-777";
        const std::string net = "900-000-001"; // the server's first network, "office"
        EXPECT_EQ(pair.control.command("account " + m + " pw"), "ok\n");
        EXPECT_EQ(pair.control.command("bits " + m + " 8"), "ok\n");
        EXPECT_EQ(pair.control.command("net member " + net + " " + m), "ok\n");
        EXPECT_EQ(pair.control.command("net online " + net + " " + m + " 1"), "ok\n");
        EXPECT_EQ(pair.control.command("mobile link " + pair.id_a + " " + m + " add"), "ok\n");
        const std::string ip_a = a.own_address();
        child_process echo(pair.ns_a.exec({"python3", "-c",
            "import socket,sys\n"
            "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
            "s.bind((sys.argv[1], 5000))\n"
            "print('listening', flush=True)\n"
            "s.settimeout(30)\n"
            "d, f = s.recvfrom(100)\n"
            "print(d.decode(), f[0], f[1], flush=True)\n"
            "s.sendto(b'pong', f)\n",
            ip_a}));
        ASSERT_TRUE(echo.wait_for("listening", helper_start_limit_ms)) << echo.output();
        // The client is placed once A knows its address: send until it arrives.
        bool heard = false;
        for (int i = 0; i < 40 && !heard; i++) {
            EXPECT_EQ(pair.control.command("mobile udp " + pair.id_a + " " + m + " " + ip_a + " 5000 68656c6c6f"),
                      "ok\n");
            heard = echo.wait_for("hello 10.0.0.", 500);
        }
        ASSERT_TRUE(heard) << echo.output() << temp_dir::read(a.cfg_dir + "/t2-engine.log");
        // The answer leaves A bare in 72 under the client's number.
        std::string got;
        for (int i = 0; i < 100 && got.find("706f6e67") == std::string::npos; i++) {
            got = pair.control.command("received 72");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_NE(got.find(" 72 4835a4ec09"), std::string::npos) << got;
        EXPECT_NE(got.find("706f6e67\n"), std::string::npos) << got;
    }

    EXPECT_TRUE(pair.stop(error)) << error;
}
