// The session with the servers against the test control server on
// loopback: the login's states, the keep-alive, a lost server and the
// back-off, the redirect, server errors and their retry rules, going
// offline, suspend and resume.

#include "client2/engine/session/session_fixture.h"

#include "client2/engine/store/engine_config.h"
#include "common/text_forms.h"
#include "clisrv/pkt_protect.h"
#include "platform/socket.h"
#include "support/hex.h"

#include <gtest/gtest.h>

namespace {

bool has_type(const test_control_server& s, uint8_t type) { return !s.of_type(type).empty(); }

TEST(engine_session, login_walks_the_states_to_online_and_saves_them)
{
    session_env env;
    ASSERT_TRUE(env.server_ok);
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();

    // The offline step in between is go_online closing what was left.
    std::vector<uint32_t> walk = env.state_walk();
    std::erase(walk, uint32_t(STATE_offline));
    EXPECT_EQ(walk, (std::vector<uint32_t>{STATE_connmgr, STATE_resolv, STATE_conn, STATE_helo, STATE_enrl,
                        STATE_udp, STATE_disc, STATE_sync, STATE_online}));
    EXPECT_EQ(env.states().back(), std::make_pair(uint32_t(STATE_online), true));

    win32_state saved(env.cfg);
    ASSERT_TRUE(saved.load());
    EXPECT_TRUE(saved.reconnect);
    EXPECT_EQ(saved.conn.last, CONN_native);
    EXPECT_EQ(saved.retry_disc, 8u);

    // The login's messages, well formed, on one native connection.
    ASSERT_GE(env.server.received.size(), 4u);
    std::vector<uint8_t> types;
    for (const ts_received& m : env.server.received) {
        EXPECT_FALSE(m.malformed) << int(m.type());
        EXPECT_EQ(m.conn, env.server.received[0].conn);
        types.push_back(m.type());
    }
    types.resize(4);
    EXPECT_EQ(types, (std::vector<uint8_t>{1, 3, 24, 5}));
    // The discovery carries the control connection's address and no port
    // or flags of its own settings.
    bytes disc = env.server.of_type(24)[0].payload;
    ASSERT_EQ(disc.size(), 17u);
    EXPECT_EQ(pkt_get_u32(disc.data() + 1), ip4_loopback);
    EXPECT_EQ(pkt_get_u32(disc.data() + 13), 0u);
    EXPECT_FALSE(env.st.create_acc);
    EXPECT_FALSE(env.cfg.username.empty());
}

TEST(engine_session, the_stacks_go_with_the_session)
{
    {
        session_env env;
        ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
        ASSERT_TRUE(env.online());
        env.eng.ses().go_offline();
        ASSERT_TRUE(turn_until([&] { return env.server.open_connections() == 0; }));
    }
    EXPECT_TRUE(no_pipes_left());
}

TEST(engine_session, a_server_that_never_answers_times_out)
{
    session_env env({}, ts_script{});
    env.cfg.conn_timeout = 1500; // long enough for the login to reach the server under load
    // The loop's cached clock may be as old as the set-up: a timer armed
    // from it would be due before the connection could even be made.
    session_loop().run_once(0);
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(turn_until([&] { return env.st.state == STATE_reconnect; })) << env.logs.text();
    EXPECT_EQ(env.st.error, 2u);
    EXPECT_TRUE(env.st.retryable);
    EXPECT_EQ(env.st.error_source, 11u);
    EXPECT_EQ(env.server.of_type(1).size(), 1u);
}

// Timer periods from the settings: 0 would fire at every loop turn, 2^31 ms
// and more look already due; both are kept within reach and logged.
TEST(engine_session, timer_settings_are_kept_within_what_the_loop_can_wait_for)
{
    const struct {
        uint64_t value;
        uint32_t unit_ms;
        uint32_t ms;
        bool logged;
    } rows[] = {
        {0, 1, 10, true},
        {9, 1, 10, true},
        {10, 1, 10, false},
        {400, 1, 400, false},
        {1u << 30, 1, 1u << 30, false},
        {(1u << 30) + 1, 1, 1u << 30, true},
        {0xffffffff, 1, 1u << 30, true},
        {7200, 1000, 7200000, false},
        {2147484, 1000, 1u << 30, true},      // x 1000 is past 2^31
        {UINT64_MAX / 999, 1000, 1u << 30, true}, // x 1000 is past 2^64
    };
    for (const auto& r : rows) {
        log_capture logs;
        EXPECT_EQ(setting_interval("Some.Key", r.value, r.unit_ms), r.ms) << r.value;
        EXPECT_EQ(logs.contains("cfg: Some.Key " + std::to_string(r.value) + " is out of range, its timer waits " +
                                std::to_string(r.ms) + " ms\n"),
            r.logged)
            << r.value;
    }

    // A time-out that the loop took as already due ended every login.
    session_env env;
    env.cfg.ka_server = 0;
    env.cfg.conn_timeout = 0xffffffff;
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();
    EXPECT_EQ(env.eng.ses().keepalive_period_ms(), 10u);
    EXPECT_TRUE(env.logs.contains("cfg: Conn.KaServer 0 is out of range, its timer waits 10 ms\n"));
}

TEST(engine_session, keepalive_carries_eight_counters_every_period)
{
    session_env env;
    env.cfg.ka_server = 40;
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online());
    // Seven packets of three bytes sent on one current-format peer's direct
    // link (over the session's UDP socket, to a loopback port), one of
    // 0x0203 bytes received on another's server link (message 57, taken
    // unchecked as a tunnel without keys takes it). Nothing else has links.
    peer_transport& tun = env.eng.tun();
    ref_ptr<peer> a = tun.make_peer("100-000-001");
    a->bits |= PBIT_current;
    ref_ptr<struct link> direct = tun.make_link(a->tun);
    direct->kind = LINK_T_direct;
    direct->sk_udp = ref_ptr<udp_sock>(tun.current_udp_socket());
    ASSERT_TRUE(direct->sk_udp);
    direct->remote_ip4 = 0x7f000001;
    direct->remote_port = 9;
    direct->active = true;
    a->tun.links.push_back(direct);
    ref_ptr<peer> b = tun.make_peer("100-000-002");
    b->bits |= PBIT_current;
    ref_ptr<struct link> server = tun.make_link(b->tun);
    server->kind = LINK_T_server;
    server->tid = 0x51e00001;
    b->tun.links.push_back(server);
    tun.file_link(*server);

    for (int i = 0; i < 7; ++i)
        tun.sender().tunnel_send(a.get(), bytes("\x84\0\0", 3));
    env.server.send_all(hex_bytes("39 51e00001" "00000001 0000") + bytes("\x84") + bytes(0x0202, '\0'));

    // The counters may go in one keep-alive or be split between two; every
    // report after them is empty, as each starts from nothing.
    using counts = std::array<uint64_t, 8>;
    const counts expected = {7, 0, 21, 0, 0, 1, 0, 0x0203};
    auto reports = [&] {
        std::vector<counts> out;
        for (const auto& ka : env.server.of_type(55)) {
            EXPECT_FALSE(ka.malformed) << "type and eight u32";
            counts c{};
            for (size_t i = 0; i < 8 && ka.payload.size() == 33; i++)
                c[i] = pkt_get_u32(ka.payload.data() + 1 + 4 * i);
            out.push_back(c);
        }
        return out;
    };
    auto counted_until = [&](const std::vector<counts>& all, size_t& at) {
        counts sum{};
        for (at = 0; at < all.size() && sum != expected; at++)
            for (size_t i = 0; i < 8; i++)
                sum[i] += all[at][i];
        return sum == expected;
    };
    size_t at = 0;
    ASSERT_TRUE(turn_until([&] {
        auto all = reports();
        return counted_until(all, at) && at < all.size();
    })) << "the keep-alives' counters add up to what went over the links";
    auto all = reports();
    ASSERT_TRUE(counted_until(all, at));
    EXPECT_EQ(all[at], counts{}) << "counters restart after each report";
    EXPECT_EQ(env.server.of_type(55)[at].payload, bytes("\x37", 1) + bytes(32, '\0'));
}

TEST(engine_session, a_lost_server_is_retried_after_15_to_30_seconds_then_doubled)
{
    session_env env;
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online());
    // The last message of the login read, so that the close is a clean one.
    ASSERT_TRUE(turn_until([&] { return has_type(env.server, 63); }));

    env.server.stop();
    ASSERT_TRUE(turn_until([&] { return env.st.state == STATE_reconnect; })) << env.logs.text();
    EXPECT_EQ(env.st.error, 3u);
    EXPECT_TRUE(env.st.retryable);
    EXPECT_EQ(env.st.error_source, 9u) << "closed by the server";
    EXPECT_TRUE(env.eng.ses().retry_waits());
    uint32_t first = env.eng.ses().retry_wait_ms();
    EXPECT_GE(first, 15000u);
    EXPECT_LE(first, 30000u);
    EXPECT_TRUE(env.logs.contains("ses: reconnect delay: " + std::to_string(first / 1000) + " sec\n"));
    EXPECT_EQ(env.eng.ses().retry_delay(), 15000);

    // The timer's expiry, without waiting for it: the server is gone, the
    // connect is refused and the delay doubles.
    env.eng.ses().retry_now();
    ASSERT_TRUE(turn_until([&] { return env.st.state == STATE_reconnect; })) << env.logs.text();
    EXPECT_EQ(env.st.error_source, 10u) << "the connect failed in the pipe";
    EXPECT_GE(env.eng.ses().retry_wait_ms(), 30000u);
    EXPECT_LE(env.eng.ses().retry_wait_ms(), 60000u);

    // The cap: 480 s plus its random half at most.
    env.eng.ses().set_retry_delay(400000);
    env.eng.ses().retry_now();
    ASSERT_TRUE(turn_until([&] { return env.st.state == STATE_reconnect; }));
    EXPECT_EQ(env.eng.ses().retry_delay(), 480000);
    EXPECT_GE(env.eng.ses().retry_wait_ms(), 480000u);
    EXPECT_LE(env.eng.ses().retry_wait_ms(), 960000u);
}

TEST(engine_session, redirect_goes_to_the_second_port_without_a_lookup)
{
    ts_script script = ts_script::login();
    ts_rule redirect;
    redirect.type = 24;
    redirect.redirect = true;
    redirect.times = 1;
    script.add(redirect);
    session_env env({}, script);
    env.cfg.srv_addr = "localhost"; // a name, so that a lookup would show in the log
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();

    std::string log = env.logs.text();
    size_t at = log.find("ses: redirected to 127.0.0.1:" + std::to_string(env.server.port(ts_kind::redirect)));
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("ses: resolving", at), std::string::npos);
    auto sync = env.server.of_type(5);
    ASSERT_EQ(sync.size(), 1u);
    EXPECT_EQ(sync[0].kind, ts_kind::redirect);
    EXPECT_EQ(env.st.conn.server_port, env.server.port(ts_kind::redirect));
    EXPECT_TRUE(env.st.conn.server_name.empty());
}

TEST(engine_session, a_redirect_with_one_byte_too_many_is_malformed)
{
    session_env env;
    bytes bad("\x0e\x04", 2);
    msg_put_u32(bad, ip4_loopback);
    msg_put_u16(bad, env.server.port(ts_kind::redirect));
    bad.push_back('\0');
    env.server.script.add_first(ts_reply(24, bad));
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(turn_until([&] { return env.st.state == STATE_nonet; })) << env.logs.text();
    EXPECT_TRUE(env.logs.contains("ses: >> malformed message, 14\n"));
    EXPECT_EQ(env.st.error, 6u);
    EXPECT_FALSE(env.st.retryable);
    EXPECT_EQ(env.st.error_source, 3u);
    EXPECT_FALSE(env.logs.contains("ses: redirected"));
}

// The server's error message and the retry rules of its codes.
TEST(engine_session, server_error_codes_decide_the_retry)
{
    struct row {
        uint8_t code;
        uint32_t state;
        bool retryable;
    };
    const row rows[] = {
        {5, STATE_nonet, false},      // refused for good, even with Reconnect set
        {236, STATE_reconnect, true}, // retried though the message said no
        {248, STATE_reconnect, true},
        {7, STATE_nonet, false},      // anything else: as raised, not retryable
    };
    for (const row& r : rows) {
        SCOPED_TRACE(int(r.code));
        session_env env;
        bytes err("\x0e", 1);
        err.push_back(char(r.code));
        err += "trailing bytes are ignored";
        env.server.script.add_first(ts_reply(5, err));
        ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
        ASSERT_TRUE(turn_until([&] { return env.st.state == r.state; })) << env.logs.text();
        EXPECT_EQ(env.st.error, 4u);
        EXPECT_EQ(env.st.server_code, r.code);
        EXPECT_EQ(env.st.retryable, r.retryable);
        EXPECT_EQ(env.st.error_source, 19u);
        EXPECT_EQ(env.st.source_detail, r.code);
        EXPECT_EQ(env.eng.ses().control_io(), nullptr);
    }
}

TEST(engine_session, disconnect_sends_logout_and_stays_offline)
{
    session_env env;
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online());
    env.eng.ses().go_offline();
    EXPECT_EQ(env.st.state, STATE_offline);
    EXPECT_TRUE(env.st.step_done);
    EXPECT_FALSE(env.st.reconnect);
    EXPECT_FALSE(env.cfg.auto_login);
    ASSERT_TRUE(turn_until([&] { return has_type(env.server, 32); }));
    EXPECT_FALSE(env.server.of_type(32)[0].malformed);
    EXPECT_FALSE(env.eng.ses().connection_timers_armed());
}

TEST(engine_session, suspend_then_resume_goes_online_again_through_the_connection_manager)
{
    session_env env;
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online());
    env.eng.ses().power_suspend();
    EXPECT_EQ(env.st.state, STATE_offline);
    EXPECT_TRUE(env.eng.ses().online_at_suspend());
    EXPECT_TRUE(turn_until([&] { return has_type(env.server, 32); })) << env.logs.text();

    env.eng.ses().power_resume();
    EXPECT_EQ(env.st.state, STATE_delay);
    EXPECT_EQ(env.eng.ses().retry_wait_ms(), 1000u);
    env.eng.ses().retry_now();
    ASSERT_TRUE(env.online());
    EXPECT_EQ(env.server.of_type(5).size(), 2u);

    // Suspended while offline: nothing to come back to.
    env.eng.ses().go_offline();
    env.eng.ses().power_suspend();
    EXPECT_FALSE(env.eng.ses().online_at_suspend());
    env.eng.ses().power_resume();
    EXPECT_EQ(env.st.state, STATE_offline);
}

// An address or route change pushes a waiting retry back; found in review:
// it also armed the reconnect timer while the session connected (the
// engine's own adapter coming up changes the routes during a login), and
// that timer then fired into the online state, asserted and did nothing.
TEST(engine_session, address_and_route_changes_postpone_only_a_waiting_retry)
{
    session_env env;
    const std::pair<uint32_t, bool> rows[] = {{STATE_delay, true}, {STATE_reconnect, true}, {STATE_connmgr, false},
        {STATE_connmgr_wait, false}, {STATE_proxy, false}, {STATE_resolv, false}, {STATE_conn, false},
        {STATE_online, false}};
    for (auto [state, armed] : rows) {
        SCOPED_TRACE(state);
        env.st.state = state;
        for (bool route : {false, true}) {
            env.eng.ses().cancel_retry();
            if (route)
                env.eng.ses().on_rt_change();
            else
                env.eng.ses().on_ip_change();
            EXPECT_EQ(env.eng.ses().retry_waits(), armed) << "route " << route;
            if (armed) {
                EXPECT_EQ(env.eng.ses().retry_wait_ms(), 5000u);
            }
        }
    }
    env.eng.ses().cancel_retry();
    env.st.state = STATE_offline;

    // A route change while the login connects leaves nothing to fire once
    // the session is online.
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    // The connect completes at a later turn than the one that starts it.
    ASSERT_TRUE(turn_until([&] { return env.st.state >= STATE_proxy; }));
    ASSERT_LE(env.st.state, uint32_t(STATE_conn));
    env.eng.ses().on_rt_change();
    ASSERT_TRUE(env.online()) << env.logs.text();
    EXPECT_FALSE(env.eng.ses().retry_waits());
    EXPECT_FALSE(env.logs.contains("assert")) << env.logs.text();
}

TEST(engine_session, connmgr_refusal_and_busy_states)
{
    session_env env;
    env.st.state = STATE_conn;
    EXPECT_FALSE(env.eng.ses().connmgr_go_online(true)) << "already connecting";
    EXPECT_EQ(env.st.state, STATE_conn);

    struct refusing : conn_mgr {
        bool request() override { return false; }
        void release() override {}
    };
    env.st.state = STATE_offline;
    env.eng.ses().set_conn_mgr(std::make_unique<refusing>());
    EXPECT_FALSE(env.eng.ses().connmgr_go_online(true));
    EXPECT_EQ(env.st.state, STATE_nonet);
    EXPECT_EQ(env.st.error, 12u);
    EXPECT_FALSE(env.st.reconnect);
}

} // namespace
