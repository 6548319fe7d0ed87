// The servers' probes against an engine online with the test control
// server on loopback: pings over the control connection and over protected
// UDP, echo probes and their relay pongs, probe requests with their own TTL,
// and ICMP probes, which the engine's own raw socket receives back.

#include "client2/engine/session/session_fixture.h"

#include "client2/engine/session/session_probes.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/shared/icmp_probe.h"
#include "client2/shared/server_msg_types.h"
#include "clisrv/pkt_protect.h"
#include "netlib2/checksum.h"
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

struct probes_env : session_env {
    probes_env()
    {
        if (server_ok && eng.ses().connmgr_go_online(true))
            up = online();
    }
    uint32_t conn() const { return server.received.empty() ? 0 : server.received[0].conn; }
    size_t count(uint8_t type) const { return server.of_type(type).size(); }
    bool got(uint8_t type, size_t n = 1)
    {
        return turn_until([&] { return count(type) >= n; }, 5000);
    }
    void turn(int ms = 100)
    {
        turn_until([] { return false; }, ms);
    }
    udp_sock& sock() { return *eng.tun().current_udp_socket(); }
    bool up = false;
};

// A UDP socket of the test's on loopback that notes each datagram's TTL.
struct ttl_socket {
    explicit ttl_socket(uint16_t port = 0)
    {
        sk_udp_create(fd);
        int on = 1;
        setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        ok = sk_bind(fd, ip4_loopback, port) == 0;
        uint32_t ip = 0;
        sk_getsockname(fd, ip, this->port);
    }
    ~ttl_socket() { sk_close(fd); }
    // The TTLs of what arrived so far.
    std::vector<int> ttls()
    {
        std::vector<int> out;
        for (;;) {
            char buf[256];
            iovec iov{buf, sizeof buf};
            alignas(cmsghdr) char control[64];
            msghdr m{};
            m.msg_iov = &iov;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            if (recvmsg(fd, &m, MSG_DONTWAIT) < 0)
                return out;
            int ttl = -1;
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
                    memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
            out.push_back(ttl);
        }
    }
    int fd = -1;
    uint16_t port = 0;
    bool ok = false;
};

bool raw_sockets_allowed()
{
    int fd = -1;
    if (sk_icmp_create(fd) != 0)
        return false;
    sk_close(fd);
    return true;
}

} // namespace

TEST(session_probes, pings_are_answered_with_the_last_sender_over_tcp_and_protected_udp)
{
    probes_env env;
    ASSERT_TRUE(env.up) << env.logs.text();

    // A datagram from the server's UDP socket makes it the last sender.
    ASSERT_TRUE(env.server.probes.send_udp_ping(env.conn(), 0x1234));
    ASSERT_TRUE(env.got(msg_udp_pong));
    ts_udp_pong pong;
    ASSERT_TRUE(ts_read_udp_pong(env.server.of_type(msg_udp_pong)[0], pong));
    EXPECT_EQ(pong.id, 0x1234u);
    EXPECT_EQ(pong.ip, ip4_loopback);
    EXPECT_EQ(pong.port, env.server.probes.udp_port());

    env.server.probes.send_ping(7);
    ASSERT_TRUE(env.got(msg_udp_pong, 2));
    ASSERT_TRUE(ts_read_udp_pong(env.server.of_type(msg_udp_pong)[1], pong));
    EXPECT_EQ(pong.id, 7u);
    EXPECT_EQ(pong.port, env.server.probes.udp_port());

    // Over UDP only pings are taken; a datagram that fails the session keys
    // or comes too short is dropped.
    ASSERT_TRUE(env.server.probes.send_udp_ping(env.conn(), 8, msg_udp_preq));
    bytes forged(8, '\0');
    pkt_put_u32(forged.data(), env.eng.ses().login().key_agreement()->sid);
    forged += bytes(40, 'x');
    ASSERT_TRUE(env.server.probes.send_udp(ip4_loopback, env.sock().port(), forged));
    ASSERT_TRUE(env.server.probes.send_udp(ip4_loopback, env.sock().port(), bytes(8, '\0')));
    ASSERT_TRUE(turn_until([&] { return env.logs.contains("too short\n"); }));
    EXPECT_TRUE(env.logs.contains("udp: unexpected server message, type 25\n"));
    EXPECT_TRUE(env.logs.contains("udp: 48 bytes from 127.0.0.1:" + std::to_string(env.server.probes.udp_port()) +
        ", failed to decrypt\n"));
    EXPECT_TRUE(env.logs.contains("udp: 8 bytes from 127.0.0.1:" + std::to_string(env.server.probes.udp_port()) +
        ", too short\n"));
    EXPECT_EQ(env.count(msg_udp_pong), 2u);
    EXPECT_EQ(env.st.state, uint32_t(STATE_online));
}

// Debug.Supress blocks the UDP probes by the session's state: bit 4 online,
// bit 1 before; bit 8 the echo requests.
TEST(session_probes, debug_supress_blocks_by_state)
{
    probes_env env;
    ASSERT_TRUE(env.up);
    const struct {
        uint32_t mask;
        bool ping_answered;
        bool echo_sent;
    } rows[] = {{1, true, true}, {4, false, true}, {8, true, false}};
    size_t pongs = 0;
    for (const auto& r : rows) {
        env.cfg.debug_supress = r.mask;
        size_t before = env.server.probes.datagrams.size();
        env.server.probes.answer_echo = false;
        env.server.probes.send_ping(r.mask);
        env.server.probes.send_echo({{r.mask, r.mask}});
        env.turn(300);
        pongs += r.ping_answered;
        EXPECT_EQ(env.count(msg_udp_pong), pongs) << r.mask;
        EXPECT_EQ(env.server.probes.datagrams.size() > before, r.echo_sent) << r.mask;
    }
    EXPECT_TRUE(env.logs.contains("dbg: (blocking)\n"));
}

TEST(session_probes, echo_probes_come_back_as_relay_pongs_once)
{
    probes_env env;
    ASSERT_TRUE(env.up);
    env.server.probes.send_echo({{0xA1, 0xB1}, {0xA2, 0xB2}});
    ASSERT_TRUE(env.got(msg_relay_pong, 2)) << env.logs.text();
    std::vector<uint32_t> keys;
    for (const ts_received& m : env.server.of_type(msg_relay_pong)) {
        uint32_t key = 0, rtt = 0;
        ASSERT_TRUE(ts_read_relay_pong(m, key, rtt));
        keys.push_back(key);
        EXPECT_LT(rtt, 5000u);
    }
    EXPECT_EQ(keys, (std::vector<uint32_t>{0xB1, 0xB2}));
    // The probes: 76 bytes, zero but for the id.
    ASSERT_EQ(env.server.probes.datagrams.size(), 2u);
    bytes want(echo_probe_len, '\0');
    pkt_put_u32(want.data() + echo_probe_id_at, 0xA1);
    EXPECT_EQ(env.server.probes.datagrams[0].data, want);
    EXPECT_EQ(env.eng.ses().probes().waiting_pongs(), 0u);

    // The same key again, one never sent, and one too short: nothing more
    // reaches the servers.
    const uint16_t port = env.sock().port();
    bytes pong(8, '\0');
    msg_put_u32(pong, 0xB1);
    env.server.probes.send_udp(ip4_loopback, port, pong);
    bytes stranger(8, '\0');
    msg_put_u32(stranger, 0xC0);
    env.server.probes.send_udp(ip4_loopback, port, stranger);
    env.server.probes.send_udp(ip4_loopback, port, bytes(11, '\0'));
    ASSERT_TRUE(turn_until([&] { return env.logs.contains("relay pong, too short\n"); }));
    ASSERT_TRUE(turn_until([&] { return env.logs.contains("12 bytes from 127.0.0.1:"); }));
    EXPECT_TRUE(env.logs.contains(", relay pong, unexpected pong\n"));
    env.turn(100);
    EXPECT_EQ(env.count(msg_relay_pong), 2u);
}

TEST(session_probes, probe_requests_send_to_consecutive_ports_with_their_own_ttl)
{
    probes_env env;
    ASSERT_TRUE(env.up);
    // Three consecutive free ports.
    std::vector<std::unique_ptr<ttl_socket>> rx;
    for (int tries = 0; tries < 20 && rx.size() < 3; ++tries) {
        rx.clear();
        rx.push_back(std::make_unique<ttl_socket>());
        for (int i = 1; i < 3; ++i) {
            auto s = std::make_unique<ttl_socket>(static_cast<uint16_t>(rx[0]->port + i));
            if (!s->ok)
                break;
            rx.push_back(std::move(s));
        }
    }
    ASSERT_EQ(rx.size(), 3u);
    const uint16_t first = rx[0]->port;
    env.server.probes.send_preq({{ip4_loopback, first, 3, 0, "abc"},          // too short to send
                                 {ip4_loopback, first, 3, 5, "spi!payload"},  // three with TTL 5
                                 {ip4_loopback, first, 1, 0, "spi!"}});       // the socket's TTL
    ASSERT_TRUE(turn_until([&] { return env.logs.contains("ses: >> msg_udp_preq\n"); }));
    ASSERT_TRUE(turn_until([&] { return env.eng.ses().probes().waiting_sends() == 0; }));
    env.turn(50);
    EXPECT_EQ(rx[0]->ttls(), (std::vector<int>{5, 128}));
    EXPECT_EQ(rx[1]->ttls(), (std::vector<int>{5}));
    EXPECT_EQ(rx[2]->ttls(), (std::vector<int>{5}));
    // Tunnel packets keep the socket's TTL.
    int ttl = 0;
    EXPECT_EQ(sk_get_ttl(env.sock().fd(), ttl), 0);
    EXPECT_EQ(ttl, 128);
    EXPECT_TRUE(env.logs.contains("dbg:   len 11, dst 127.0.0.1:" + std::to_string(first + 2) +
        ", ttl 5, spi 73706921, rc 11, err 0\n"));
    EXPECT_FALSE(env.logs.contains("len 3,"));

    // A request for more than 4096 datagrams is cut there; going offline
    // drops what waits.
    env.logs.clear();
    env.server.probes.send_preq({{ip4_loopback, 1024, 60000, 0, "spi!"}});
    ASSERT_TRUE(turn_until([&] { return env.logs.contains("ses: >> msg_udp_preq\n"); }));
    // The first went at once; the timer may have sent a few more.
    EXPECT_LT(env.eng.ses().probes().waiting_sends(), session_probes::max_sends_per_request);
    EXPECT_GT(env.eng.ses().probes().waiting_sends(), session_probes::max_sends_per_request - 50);
    EXPECT_TRUE(env.logs.contains("ses: msg_udp_preq asks for more than 4096 datagrams, the rest is not sent\n"));
    env.eng.ses().go_offline();
    EXPECT_EQ(env.eng.ses().probes().waiting_sends(), 0u);
}

TEST(session_probes, a_malformed_probe_request_ends_the_session)
{
    probes_env env;
    ASSERT_TRUE(env.up);
    bytes m;
    write_msg_udp_preq(m, {{ip4_loopback, 1, 1, 0, "spi!"}});
    m.pop_back();
    env.server.send_all(m);
    ASSERT_TRUE(turn_until([&] { return env.st.state == STATE_nonet; }));
    EXPECT_EQ(env.st.error, 6u);
}

TEST(session_probes, an_icmp_probe_reaches_the_raw_socket_and_is_reported)
{
    if (!raw_sockets_allowed())
        GTEST_SKIP() << "raw sockets need CAP_NET_RAW";
    probes_env env;
    ASSERT_TRUE(env.up);
    ASSERT_TRUE(env.eng.ses().probes().has_icmp());

    // The engine probes itself: the opening request, then the 29-byte
    // reply that its raw socket takes back and reports with an empty text.
    env.server.probes.send_sl_preq(ip4_loopback, "");
    ASSERT_TRUE(env.got(msg_t23_sl_pref)) << env.logs.text();
    bytes payload = "x";
    ASSERT_TRUE(ts_read_sl_pref(env.server.of_type(msg_t23_sl_pref)[0], payload));
    EXPECT_EQ(payload, "");
    EXPECT_TRUE(env.logs.contains("raw: 8 bytes to 127.0.0.1, 8, 0\n"));
    EXPECT_TRUE(env.logs.contains("raw: 29 bytes to 127.0.0.1, 29, 0\n"));

    env.server.probes.send_sl_preq(ip4_loopback, "hello");
    ASSERT_TRUE(env.got(msg_t23_sl_pref, 2));
    ASSERT_TRUE(ts_read_sl_pref(env.server.of_type(msg_t23_sl_pref)[1], payload));
    EXPECT_EQ(payload, "hello");

    // Echo replies that are not good probes, sent from the test's own raw
    // socket: none is reported.
    int raw = -1;
    ASSERT_EQ(sk_icmp_create(raw), 0);
    const std::string& key = icmp_probe_default_key();
    // Probe data as a good probe carries it, and an echo reply around data.
    auto data_of = [](const std::string& k, const bytes& payload) { return icmp_probe_build(k, payload).substr(8); };
    auto echo = [](uint16_t seq, const bytes& data) {
        bytes m;
        msg_put_u8(m, 0);
        msg_put_u8(m, 0);
        msg_put_u16(m, 0);
        msg_put_u16(m, icmp_probe_ident);
        msg_put_u16(m, seq);
        m += data;
        uint16_t sum = netlib_checksum(m.data(), m.size());
        memcpy(m.data() + 2, &sum, 2);
        return m;
    };
    bytes altered = data_of(key, "abc");
    altered.back() ^= 1;
    const struct {
        const char* what;
        bytes packet;
        const char* log; // null: dropped without a line
    } rows[] = {
        {"sequence 1", echo(1, data_of(key, "abc")), nullptr},
        {"another key", echo(0, data_of(std::string(32, 'k'), "abc")), "raw: invalid mac!!\n"},
        {"last MAC byte altered", echo(0, altered), "raw: invalid mac!!\n"},
        {"20 bytes of data", echo(0, bytes(20, '\0')), "raw: too short!!\n"},
    };
    for (const auto& r : rows) {
        env.logs.clear();
        int err = 0;
        ASSERT_EQ(sk_sendto(raw, r.packet.data(), r.packet.size(), ip4_loopback, 0, err),
            static_cast<ssize_t>(r.packet.size()));
        env.turn(200);
        if (r.log)
            EXPECT_TRUE(env.logs.contains(r.log)) << r.what;
        else
            EXPECT_FALSE(env.logs.contains("raw: ")) << r.what;
    }
    sk_close(raw);
    EXPECT_EQ(env.count(msg_t23_sl_pref), 2u);
}
