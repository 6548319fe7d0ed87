// Server-directed TCP sockets on loopback: open, connect, accept and pair,
// close, the TCP echo test, and the servers' system messages.

#include "client2/engine/engine_fixture.h"

#include "client2/engine/store/engine_config.h"
#include "client2/shared/server_msg_types.h"
#include "platform/socket.h"
#include "support/hex.h"
#include "support/log_capture.h"

#include "../kept_lines.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace std::string_literals;

namespace {

class tcp_sockets : public engine_fixture {
protected:
    tcp_sockets()
    {
        go_online();
        cfg.tcp_addr = ip4_loopback;
    }
    ~tcp_sockets() override
    {
        for (int fd : fds)
            sk_close(fd);
        eng.ses().sockets().close_all();
        eng.ses().set_control_io(nullptr);
    }

    void server_says(const bytes& payload)
    {
        bytes f = framed(payload);
        eng.ses().on_server_message(f);
    }
    static bytes framed(const bytes& payload)
    {
        bytes f;
        msg_put_u32(f, static_cast<uint32_t>(payload.size() + 4));
        msg_put_u32(f, 0);
        return f + payload;
    }
    // What went to the servers since the last call, frames unwrapped.
    std::vector<bytes> sent()
    {
        std::vector<bytes> out;
        for (const bytes& f : server_link.written)
            out.push_back(f.substr(8));
        server_link.written.clear();
        return out;
    }
    // Turns the loop until `done` holds (each call may consume, so it is
    // asked once a turn); false after `ms`.
    bool turn_until(const std::function<bool()>& done, int ms = 3000)
    {
        for (int i = 0; i < ms / 5; ++i) {
            if (done())
                return true;
            loop.run_once(5);
        }
        return false;
    }
    // A listening socket of the test's on loopback; its port.
    uint16_t test_listener(int& fd)
    {
        EXPECT_EQ(sk_tcp_create(fd), 0);
        EXPECT_EQ(sk_bind(fd, ip4_loopback, 0), 0);
        EXPECT_EQ(sk_listen(fd, 4), 0);
        fds.push_back(fd);
        uint32_t ip = 0;
        uint16_t port = 0;
        sk_getsockname(fd, ip, port);
        return port;
    }
    int accept_one(int lfd)
    {
        int fd = -1;
        turn_until([&] { return sk_accept(lfd, fd) == 0; });
        fds.push_back(fd);
        return fd;
    }
    static bytes connect_msg(uint32_t srv, uint32_t cli, uint16_t port)
    {
        bytes m;
        msg_put_u8(m, msg_tcp_connect);
        msg_put_u32(m, srv);
        msg_put_u32(m, cli);
        msg_put_u32(m, ip4_loopback);
        msg_put_u16(m, port);
        msg_put_u8(m, 1);
        return m;
    }
    static bytes id_of(uint32_t a, uint32_t b)
    {
        bytes m;
        msg_put_u32(m, a);
        msg_put_u32(m, b);
        return m;
    }

    std::vector<int> fds;
};

} // namespace

// A bound socket answers with its id and address; a client half that is
// not 0 is malformed; suppression before online fails without a socket;
// a listener whose port is taken takes any port.
TEST_F(tcp_sockets, open_answers_with_the_bound_address)
{
    server_says(hex_bytes("31 00000009 00000000 00"));
    std::vector<bytes> out = sent();
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 16u);
    EXPECT_EQ(out[0].substr(0, 6), hex_bytes("31 01 00000009"));
    ASSERT_EQ(eng.ses().sockets().count(), 1u);
    tcp_sock* s = eng.ses().sockets().find(eng.ses().sockets().ids().at(0));
    EXPECT_EQ(out[0].substr(2, 8), id_of(9, s->id.second));
    EXPECT_EQ(out[0].substr(10, 4), hex_bytes("7f000001"));
    EXPECT_EQ(s->state, TCPS_made);

    int taken = -1;
    cfg.tcp_port = test_listener(taken);
    log_capture log;
    server_says(hex_bytes("31 0000000a 00000000 01"));
    out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][1], '\x01');
    EXPECT_TRUE(log.contains("t15) failed")) << log.text();
    bytes port_field = out[0].substr(14);
    parser p(port_field);
    EXPECT_NE(msg_get_u16(p), cfg.tcp_port);
    EXPECT_EQ(eng.ses().sockets().listener_count(), 1u);

    eng.st.state = STATE_sync;
    cfg.debug_supress = 0x2;
    server_says(hex_bytes("31 0000000b 00000000 00"));
    EXPECT_EQ(sent(), std::vector<bytes>{hex_bytes("31 ff 0000000b 00000000")});
    EXPECT_EQ(eng.ses().sockets().count(), 1u);

    eng.st.state = STATE_online;
    server_says(hex_bytes("31 0000000c 00000007 00"));
    EXPECT_EQ(eng.st.state, STATE_nonet) << "a client half of 7 ends the session";
    EXPECT_TRUE(eng.ses().sockets().count() == 0 && eng.ses().sockets().listener_count() == 0) << "and its sockets with it";
    EXPECT_EQ(tcp_sock_gauge.current, 0);
}

// Connect answers only when the connection ends one way or the other; a
// socket under way answers 253, an unknown one 252.
TEST_F(tcp_sockets, connect_reports_when_connected_or_failed)
{
    int lfd = -1;
    uint16_t port = test_listener(lfd);
    server_says(connect_msg(5, 0, port));
    EXPECT_TRUE(sent().empty()) << "nothing while the connect is under way";
    ASSERT_EQ(eng.ses().sockets().count(), 1u);
    tcp_sock_id id = eng.ses().sockets().ids().at(0);
    server_says(connect_msg(5, id.second, port));
    EXPECT_EQ(sent(), std::vector<bytes>{"\x32\xfd" + id_of(5, id.second)});
    ASSERT_TRUE(turn_until([&] { return !server_link.written.empty(); }));
    EXPECT_EQ(sent(), std::vector<bytes>{"\x32\x01" + id_of(5, id.second)});
    ASSERT_TRUE(eng.ses().sockets().find(id));
    EXPECT_EQ(eng.ses().sockets().find(id)->state, TCPS_connected);

    server_says(connect_msg(5, 4242, port));
    EXPECT_EQ(sent(), std::vector<bytes>{"\x32\xfc" + id_of(5, 4242)});

    // Nobody listens on the port of a closed listener.
    int gone = -1;
    uint16_t closed_port = test_listener(gone);
    sk_close(gone);
    fds.pop_back();
    server_says(connect_msg(6, 0, closed_port));
    ASSERT_TRUE(turn_until([&] { return !server_link.written.empty(); }));
    std::vector<bytes> out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].substr(0, 6), hex_bytes("32 ff 00000006"));
    EXPECT_TRUE(eng.ses().sockets().find(id));
    EXPECT_EQ(eng.ses().sockets().count(), 1u) << "the failed socket is gone";
}

// An accepted connection is reported once its pipe is ready; pairing with
// result 1 files it in the socket map, any other result closes it. Close
// answers 1 for a listener and 252 for an unknown id.
TEST_F(tcp_sockets, accept_pair_and_close)
{
    server_says(hex_bytes("31 00000008 00000000 01"));
    std::vector<bytes> out = sent();
    ASSERT_EQ(out.size(), 1u);
    parser p(out[0]);
    p.take(6);
    uint32_t lhalf = msg_get_u32(p);
    msg_get_u32(p);
    uint16_t port = msg_get_u16(p);

    for (uint8_t rc : {1, 0}) {
        SCOPED_TRACE(rc);
        int c = -1;
        ASSERT_EQ(sk_tcp_create(c), 0);
        fds.push_back(c);
        sk_connect(c, ip4_loopback, port);
        ASSERT_TRUE(turn_until([&] { return !server_link.written.empty(); }));
        out = sent();
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].size(), 23u);
        EXPECT_EQ(out[0].substr(0, 13), "\x33" + id_of(8, lhalf) + hex_bytes("00000008"));
        bytes rest = out[0].substr(13);
        parser a(rest);
        uint32_t half = msg_get_u32(a);
        EXPECT_EQ(msg_get_u32(a), ip4_loopback);
        bytes pair = "\x33"s + char(rc) + id_of(8, lhalf) + id_of(8, half);
        server_says(pair);
        EXPECT_EQ(eng.ses().sockets().find({8, half}) != nullptr, rc == 1);
    }
    log_capture log;
    server_says("\x33\x01"s + id_of(8, lhalf) + id_of(9, 1));
    EXPECT_TRUE(log.contains("tcp: unrelated sockets\n"));
    server_says("\x33\x01"s + id_of(8, lhalf) + id_of(8, 1));
    EXPECT_TRUE(log.contains("tcp: unknown cli socket\n"));

    server_says("\x34"s + id_of(8, lhalf));
    EXPECT_EQ(sent(), std::vector<bytes>{"\x34\x01"s + id_of(8, lhalf)});
    EXPECT_TRUE(eng.ses().sockets().listener_count() == 0);
    server_says("\x34"s + id_of(8, lhalf));
    EXPECT_EQ(sent(), std::vector<bytes>{"\x34\xfc"s + id_of(8, lhalf)});
}

// The echo test: the cookie goes out on connect; an answer in one read
// with the expected value reports it with the round trip; a split answer
// or a wrong value is logged; a silent responder is given up after
// Conn.Timeout. Every echo socket is gone afterwards.
TEST_F(tcp_sockets, tcp_echo)
{
    cfg.conn_timeout = 300;
    int lfd = -1;
    uint16_t port = test_listener(lfd);
    auto ereq = [&](uint32_t cookie, uint32_t expected) {
        bytes m;
        msg_put_u8(m, msg_t15_ereq);
        put_len(m, 1);
        msg_put_u32(m, ip4_loopback);
        msg_put_u16(m, port);
        msg_put_u32(m, cookie);
        msg_put_u32(m, expected);
        server_says(m);
        return accept_one(lfd);
    };
    auto read4 = [&](int fd) {
        char buf[4];
        int err = 0;
        turn_until([&] { return sk_recv(fd, buf, 4, err) == 4; });
        return bytes(buf, 4);
    };
    int err = 0;

    int fd = ereq(0x1234, 0xABCD);
    EXPECT_EQ(read4(fd), hex_bytes("00001234"));
    sk_send(fd, "\0\0\xab\xcd", 4, err);
    ASSERT_TRUE(turn_until([&] { return !server_link.written.empty(); }));
    std::vector<bytes> out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].substr(0, 5), hex_bytes("36 0000abcd"));
    bytes rtt = out[0].substr(5);
    parser p(rtt);
    EXPECT_GE(msg_get_u32(p), 1u) << "never below 1 ms";
    EXPECT_TRUE(eng.ses().sockets().count() == 0);

    log_capture log;
    fd = ereq(1, 2);
    read4(fd);
    sk_send(fd, "\0\0", 2, err);
    ASSERT_TRUE(turn_until([&] { return eng.ses().sockets().count() == 0; }));
    EXPECT_TRUE(log.contains("tcp: invalid pong size, 2\n"));
    fd = ereq(1, 2);
    read4(fd);
    sk_send(fd, "\0\0\0\3", 4, err);
    ASSERT_TRUE(turn_until([&] { return eng.ses().sockets().count() == 0; }));
    EXPECT_TRUE(log.contains("tcp: invalid pong, want 00000002, have 00000003\n"));

    fd = ereq(1, 2);
    read4(fd);
    EXPECT_EQ(eng.ses().sockets().count(), 1u);
    ASSERT_TRUE(turn_until([&] { return eng.ses().sockets().count() == 0; }, 3000)) << "closed after Conn.Timeout";
    EXPECT_TRUE(sent().empty());

    cfg.debug_supress = 0x20;
    server_says(hex_bytes("35 01 7f000001 0001 00000001 00000002"));
    EXPECT_TRUE(log.contains("dbg: (blocking)\n"));
    EXPECT_TRUE(eng.ses().sockets().count() == 0);
}

// System messages become records that the UI hub keeps for the user
// interfaces, written to one that connects; the update notice with
// Update.Auto on makes no record; a sub-type's extra bytes are malformed.
TEST_F(tcp_sockets, system_messages)
{
    cfg.update_auto = false;
    server_says(hex_bytes("17 01 ff"));
    server_says(hex_bytes("17 04 02 6869 07"));
    server_says(hex_bytes("17 05 00000001 00000002"));
    server_says(hex_bytes("17 06 01 41"));
    server_says(hex_bytes("17 07 09"));
    server_says(hex_bytes("17 09 01"));
    const std::vector<sm_record> kept = kept_system(eng.ipc());
    ASSERT_EQ(kept.size(), 5u);
    const sm_record& t = kept[1];
    EXPECT_EQ(t.kind, 4);
    EXPECT_EQ(t.text, "hi");
    EXPECT_EQ(t.c, 7);
    EXPECT_EQ(kept[2].a + kept[2].b, 3u);
    EXPECT_EQ(kept[3].text2, "A");
    EXPECT_EQ(kept[4].c, 9);
    EXPECT_GT(t.time, 0u);

    cfg.update_auto = true;
    server_says(hex_bytes("17 01"));
    EXPECT_EQ(kept_system(eng.ipc()).size(), 5u) << "the update check instead of a record";

    // An interface gets the kept ones first, then the new one; all stay
    // until it receipts them.
    ipc_peer* ui = client();
    server_says(hex_bytes("17 07 01"));
    EXPECT_EQ(kept_system(eng.ipc()).size(), 6u);
    std::vector<uint8_t> got = types(ui);
    EXPECT_EQ(std::count(got.begin(), got.end(), IPC_sm_message), 6);

    server_says(hex_bytes("17 05 00000001 00000002 00000003"));
    EXPECT_EQ(eng.st.state, STATE_nonet) << "a malformed message ends the session";
}
