// Server-directed sockets, the TCP echo and system messages against the
// test control server, on a native control connection and on one through
// tinyproxy: the echo's connection goes to the server's own responder,
// which answers in one write or holds its peer silent; through the proxy
// every connection but a raw one asks the proxy for its destination.

#include "client2/engine/session/session_fixture.h"

#include "client2/engine/store/engine_config.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/shared/chat_records.h"
#include "client2/shared/server_msg_types.h"
#include "peers.h"
#include "platform/socket.h"
#include "support/tls_peer.h"

#include <gtest/gtest.h>

namespace {

// The test authority's certificate for 127.0.0.1; the engine's TLS client
// trusts the authority through SSL_CERT_FILE.
const test_cert* responder_cert()
{
    static test_cert cert;
    static bool ok = [] {
        test_ca* ca = test_ca_trusted();
        return ca && ca->issue("control", "IP:127.0.0.1", cert);
    }();
    return ok ? &cert : nullptr;
}

// The (answer, round trip) of each TCP echo answer the server got.
std::vector<std::pair<uint32_t, uint32_t>> pongs(const test_control_server& server)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint32_t answer = 0, rtt = 0;
    for (const ts_received& m : server.received)
        if (ts_read_tcp_pong(m, answer, rtt))
            out.emplace_back(answer, rtt);
    return out;
}

// The engine's answers of one type, each as its result byte and fields.
std::vector<bytes> answers(const test_control_server& server, uint8_t type)
{
    std::vector<bytes> out;
    for (const ts_received& m : server.of_type(type))
        out.push_back(m.payload.substr(1));
    return out;
}

bytes connect_msg(uint32_t srv, uint16_t port, bool raw)
{
    bytes m;
    msg_put_u8(m, msg_tcp_connect);
    msg_put_u32(m, srv);
    msg_put_u32(m, 0);
    msg_put_u32(m, ip4_loopback);
    msg_put_u16(m, port);
    msg_put_u8(m, raw ? 1 : 0);
    return m;
}

// Waits until the proxy's log shows a request to connect to loopback's
// `port` after offset `from`, which moves past it; false after `ms`.
bool proxy_connected(http_proxy& proxy, uint16_t port, size_t& from, int ms = 5000)
{
    const std::string key = "CONNECT 127.0.0.1:" + std::to_string(port) + " ";
    if (!proxy.proc->wait_for(key, ms, from))
        return false;
    from = proxy.proc->output().find(key, from) + key.size();
    return true;
}

} // namespace

// The responder's answer comes back to the server with its round trip; a
// responder that never answers is given up after Conn.Timeout, and the
// engine ends that connection.
TEST(server_sockets, tcp_echo_against_the_servers_responder)
{
    session_env env;
    ASSERT_TRUE(env.server_ok);
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();
    env.cfg.conn_timeout = 400;

    env.server.probes.send_tcp_echo(0x1234, 0xABCD);
    ASSERT_TRUE(turn_until([&] { return !pongs(env.server).empty(); })) << env.logs.text();
    EXPECT_EQ(pongs(env.server)[0].first, 0xABCDu);
    EXPECT_GE(pongs(env.server)[0].second, 1u);
    ASSERT_EQ(env.server.probes.echo_conns.size(), 1u);
    EXPECT_TRUE(env.server.probes.echo_conns[0].answered);
    EXPECT_TRUE(turn_until([&] { return env.server.probes.echo_conns[0].closed; })) << "released after its answer";

    env.server.probes.send_tcp_echo(0x99, std::nullopt);
    ASSERT_TRUE(turn_until([&] { return env.server.probes.echo_conns.size() == 2; }));
    EXPECT_TRUE(turn_until([&] { return env.server.probes.echo_conns[1].closed; }, 5000)) << env.logs.text();
    EXPECT_EQ(env.server.probes.echo_conns[1].cookie, 0x99u);
    EXPECT_FALSE(env.server.probes.echo_conns[1].answered);
    EXPECT_TRUE(env.logs.contains("no answer in 400 ms\n"));
    EXPECT_EQ(pongs(env.server).size(), 1u);
    EXPECT_TRUE(env.eng.ses().sockets().count() == 0);
}

// With the control connection through an HTTP proxy: the echo and a
// connection the servers ask for go through the proxy's tunnel, a raw one
// straight to its address; a listener takes a connection, which the
// servers pair and close; a system message reaches the user interface.
TEST(server_sockets, through_the_control_connections_http_proxy)
{
    ASSERT_TRUE(responder_cert());
    ts_options o;
    o.tls = true;
    o.cert_file = responder_cert()->cert;
    o.key_file = responder_cert()->key;
    session_env env(o);
    ASSERT_TRUE(env.server_ok);
    http_proxy proxy({});
    ASSERT_TRUE(proxy.ok());
    env.cfg.conn_mask = CONN_proxy;
    env.cfg.pxy_addr = "127.0.0.1";
    env.cfg.pxy_port = proxy.port;
    env.cfg.ssl_addr = "127.0.0.1";
    env.cfg.ssl_port = env.server.port(ts_kind::tls);
    env.cfg.tcp_addr = ip4_loopback;
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text() << proxy.proc->output();
    const uint16_t echo_port = env.server.probes.tcp_echo_port();
    ASSERT_NE(echo_port, 0);

    // 53/54
    env.server.probes.send_tcp_echo(0x51, 0x15);
    ASSERT_TRUE(turn_until([&] { return !pongs(env.server).empty(); })) << env.logs.text() << proxy.proc->output();
    EXPECT_EQ(pongs(env.server)[0].first, 0x15u);
    size_t seen = 0;
    EXPECT_TRUE(proxy_connected(proxy, echo_port, seen)) << proxy.proc->output();

    // 50: through the proxy, then raw.
    env.server.send_all(connect_msg(0x700, echo_port, false));
    ASSERT_TRUE(turn_until([&] { return answers(env.server, msg_tcp_connect).size() == 1; }));
    EXPECT_EQ(uint8_t(answers(env.server, msg_tcp_connect)[0][0]), 1);
    EXPECT_TRUE(proxy_connected(proxy, echo_port, seen)) << proxy.proc->output();
    env.server.send_all(connect_msg(0x701, echo_port, true));
    ASSERT_TRUE(turn_until([&] { return answers(env.server, msg_tcp_connect).size() == 2; }));
    EXPECT_EQ(uint8_t(answers(env.server, msg_tcp_connect)[1][0]), 1);
    EXPECT_FALSE(proxy_connected(proxy, echo_port, seen, 500)) << "a raw connection passes the proxy by";
    EXPECT_EQ(env.eng.ses().sockets().count(), 2u);

    // 49, 51, 52: a listener on the local address; a connection to it is
    // reported, kept on the servers' word and closed on it.
    bytes open;
    msg_put_u8(open, msg_tcp_open);
    msg_put_u32(open, 0x702);
    msg_put_u32(open, 0);
    msg_put_u8(open, 1);
    env.server.send_all(open);
    ASSERT_TRUE(turn_until([&] { return answers(env.server, msg_tcp_open).size() == 1; }));
    const bytes open_fields = answers(env.server, msg_tcp_open)[0];
    parser opened(open_fields);
    ASSERT_EQ(msg_get_u8(opened), 1);
    EXPECT_EQ(msg_get_u32(opened), 0x702u);
    const uint32_t listener = msg_get_u32(opened);
    EXPECT_EQ(msg_get_u32(opened), ip4_loopback);
    const uint16_t listen_port = msg_get_u16(opened);
    int fd = -1;
    ASSERT_EQ(sk_tcp_create(fd), 0);
    ASSERT_EQ(sk_connect(fd, ip4_loopback, listen_port), 0);
    ASSERT_TRUE(turn_until([&] { return answers(env.server, msg_tcp_accept).size() == 1; }));
    const bytes accept_fields = answers(env.server, msg_tcp_accept)[0];
    parser accepted(accept_fields);
    EXPECT_EQ(msg_get_u32(accepted), 0x702u);
    EXPECT_EQ(msg_get_u32(accepted), listener);
    EXPECT_EQ(msg_get_u32(accepted), 0x702u);
    const uint32_t sock = msg_get_u32(accepted);
    bytes keep;
    msg_put_u8(keep, msg_tcp_accept);
    msg_put_u8(keep, 1);
    for (uint32_t v : {uint32_t(0x702), listener, uint32_t(0x702), sock})
        msg_put_u32(keep, v);
    env.server.send_all(keep);
    ASSERT_TRUE(turn_until([&] { return env.eng.ses().sockets().count() == 3; }));
    bytes close;
    msg_put_u8(close, msg_tcp_close);
    msg_put_u32(close, 0x702);
    msg_put_u32(close, sock);
    env.server.send_all(close);
    ASSERT_TRUE(turn_until([&] { return answers(env.server, msg_tcp_close).size() == 1; }));
    EXPECT_EQ(uint8_t(answers(env.server, msg_tcp_close)[0][0]), 1);
    char byte = 0;
    int err = 0;
    EXPECT_TRUE(turn_until([&] { return sk_recv(fd, &byte, 1, err) == 0; })) << "the engine closed its end";
    sk_close(fd);

    // 23
    env.server.send_all(bytes("\x17\x06\x05hello", 8));
    sm_record notice;
    ASSERT_TRUE(turn_until([&] {
        for (const bytes& m : env.events.written)
            if (!m.empty() && uint8_t(m[0]) == IPC_sm_message) {
                parser p(m);
                p.take(1 + 16);
                sm_record_read(p, notice);
                return true;
            }
        return false;
    }));
    EXPECT_EQ(notice.kind, 6);
    EXPECT_EQ(notice.text2, "hello");
    EXPECT_EQ(env.st.state, STATE_online);
}
