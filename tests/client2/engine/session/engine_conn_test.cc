// The connection types against the test control server on loopback: TLS
// with a certificate of the test authority, the proxy type through
// tinyproxy with Basic authentication, the order in which types are tried,
// Conn.Last first, an unusable proxy configuration, and the server lists'
// two text forms.

#include "client2/engine/session/session_fixture.h"

#include "client2/engine/session/server_list.h"
#include "client2/engine/store/engine_config.h"
#include "peers.h"
#include "platform/socket.h"
#include "support/temp_root.h"
#include "support/tls_peer.h"
#include "web_peers.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <map>

namespace {

// The test authority's certificate for localhost and 127.0.0.1; the
// engine's TLS client trusts the authority through SSL_CERT_FILE.
const test_cert* server_cert()
{
    static test_cert cert;
    static bool ok = [] {
        test_ca* ca = test_ca_trusted();
        return ca && ca->issue("control", "DNS:localhost,IP:127.0.0.1", cert);
    }();
    return ok ? &cert : nullptr;
}

ts_options tls_options()
{
    ts_options o;
    o.tls = true;
    if (const test_cert* c = server_cert()) {
        o.cert_file = c->cert;
        o.key_file = c->key;
    }
    return o;
}

// The types the engine selected, in order, from its log.
std::vector<std::string> selected_types(const log_capture& logs)
{
    std::vector<std::string> out;
    const std::string text = logs.text();
    const std::string key = "ses: selected ";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        if (text.compare(at + key.size() + 2, 17, " connection type\n") == 0)
            out.push_back(text.substr(at + key.size(), 2));
    return out;
}

// The proxy type alone, its proxy found by discovery, to the TLS server.
void ask_discovery_for_the_proxy(session_env& env)
{
    env.cfg.conn_mask = CONN_proxy;
    env.cfg.pxy_auto = true;
    env.cfg.pxy_addr = "unused.invalid"; // needed for the type to count as configured
    env.cfg.pxy_port = 1;
    env.cfg.ssl_addr = "127.0.0.1";
    env.cfg.ssl_port = env.server.port(ts_kind::tls);
}

// A port on loopback where nothing listens.
uint16_t closed_port()
{
    int fd = -1;
    uint32_t ip = 0;
    uint16_t port = 0;
    if (sk_tcp_create(fd) || sk_bind(fd, ip4_loopback, 0) || sk_getsockname(fd, ip, port))
        port = 0;
    sk_close(fd);
    return port;
}

TEST(engine_conn, tls_logs_in_with_the_configured_server_name)
{
    ASSERT_TRUE(server_cert());
    session_env env(tls_options());
    ASSERT_TRUE(env.server_ok);
    env.cfg.conn_mask = CONN_ssl;
    env.cfg.ssl_addr = "localhost";
    env.cfg.ssl_port = env.server.port(ts_kind::tls);
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();
    EXPECT_TRUE(env.logs.contains("ssl: cert ok"));
    EXPECT_TRUE(env.logs.contains("tsv: tls TLSv1.3"));
    auto sync = env.server.of_type(5);
    ASSERT_EQ(sync.size(), 1u);
    EXPECT_EQ(sync[0].kind, ts_kind::tls);
    EXPECT_EQ(env.st.conn.server_name, "localhost");
    EXPECT_TRUE(env.eng.ses().login().key_agreement()) << "a fresh key agreement for the login";
}

// The handshake runs while the login has begun (the TLS pipe is ready for
// writes at once), so a bad certificate is a lost session that is retried
// later, not a reason to try the next type now.
TEST(engine_conn, tls_refuses_a_certificate_for_another_name)
{
    ASSERT_TRUE(server_cert());
    test_cert elsewhere;
    ASSERT_TRUE(test_ca_trusted()->issue("elsewhere", "DNS:elsewhere.test", elsewhere));
    ts_options o = tls_options();
    o.cert_file = elsewhere.cert;
    o.key_file = elsewhere.key;
    session_env env(o);
    env.cfg.conn_mask = CONN_ssl;
    env.cfg.ssl_addr = "127.0.0.1";
    env.cfg.ssl_port = env.server.port(ts_kind::tls);
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(turn_until([&] { return env.st.state == STATE_reconnect; })) << env.logs.text();
    EXPECT_TRUE(env.logs.contains("ssl: error: CERT_E_CN_NO_MATCH"));
    EXPECT_TRUE(env.logs.contains("ses: io error, tls, -2146762481\n"));
    EXPECT_EQ(env.st.error, 3u);
    EXPECT_EQ(env.st.error_source, 10u);
    EXPECT_TRUE(env.server.of_type(24).empty()) << "nothing went out before the check";
    EXPECT_EQ(env.st.conn.last, 0u) << "a type is remembered only once the servers answered on it";
}

// Conn.Mask 7 with Conn.Last 2: TLS first, then native, then the proxy;
// the used-up Conn.Last is cleared and saved.
TEST(engine_conn, last_type_first_then_the_mask_in_order)
{
    session_env env;
    env.cfg.conn_mask = CONN_native | CONN_ssl | CONN_proxy;
    env.st.conn.last = CONN_ssl;
    env.cfg.ssl_addr = "127.0.0.1";
    env.cfg.ssl_port = closed_port();
    env.cfg.srv_port = closed_port();
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(turn_until([&] { return env.st.state == STATE_reconnect; })) << env.logs.text();
    EXPECT_TRUE(env.logs.contains("ses: trying last-known connection type\n"));
    EXPECT_EQ(selected_types(env.logs), (std::vector<std::string>{"02", "01", "04"}));
    EXPECT_TRUE(env.logs.contains("ses: proxy is not configured\n"));
    EXPECT_TRUE(env.logs.contains("ses: exhausted all connectivity options (07)\n"));
    EXPECT_EQ(env.st.conn.last, 0u);
    win32_state saved(env.cfg);
    saved.load();
    EXPECT_EQ(saved.conn.last, 0u);
    EXPECT_EQ(env.st.error, 3u);
    EXPECT_EQ(env.st.error_source, 10u);
}

TEST(engine_conn, an_unusable_proxy_setting_is_skipped_before_discovery)
{
    struct row {
        const char* addr;
        uint16_t port;
        const char* log;
    };
    const row rows[] = {
        {"", 0, "ses: proxy is not configured\n"},
        {"proxy.invalid", 0, "ses: invalid proxy config, addr proxy.invalid, port 0\n"},
        {"", 3128, "ses: invalid proxy config, addr , port 3128\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.log);
        session_env env;
        env.cfg.conn_mask = CONN_proxy | CONN_native;
        env.st.conn.last = CONN_proxy;
        env.cfg.pxy_auto = true;
        env.cfg.pxy_addr = r.addr;
        env.cfg.pxy_port = r.port;
        ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
        ASSERT_TRUE(env.online()) << env.logs.text();
        EXPECT_TRUE(env.logs.contains(r.log));
        EXPECT_EQ(proxy_info_job_gauge.current.load(), 0) << "no discovery ran";
    }
}

TEST(engine_conn, no_usable_type_at_all_is_a_retryable_error)
{
    session_env env;
    env.cfg.conn_mask = CONN_proxy;
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(turn_until([&] { return env.st.state == STATE_reconnect; })) << env.logs.text();
    EXPECT_EQ(env.st.error, 3u);
    EXPECT_TRUE(env.st.retryable);
}

// With no mode chosen there is nothing to connect to: the step ends
// instead of calling itself without end.
TEST(engine_conn, no_connection_mode_ends_the_step)
{
    session_env env;
    env.st.conn.mode = 0;
    EXPECT_FALSE(env.eng.ses().conn().connect_next());
}

TEST(engine_conn, proxy_type_through_tinyproxy_with_basic_authentication)
{
    ASSERT_TRUE(server_cert());
    session_env env(tls_options());
    http_proxy proxy({"BasicAuth user s3cret"});
    ASSERT_TRUE(proxy.ok());
    env.cfg.conn_mask = CONN_proxy;
    env.cfg.pxy_addr = "127.0.0.1";
    env.cfg.pxy_port = proxy.port;
    env.cfg.pxy_user = "user";
    env.cfg.pxy_pass = "s3cret";
    env.cfg.ssl_addr = "127.0.0.1";
    env.cfg.ssl_port = env.server.port(ts_kind::tls);
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text() << proxy.proc->output();

    std::vector<uint32_t> walk = env.state_walk();
    std::erase(walk, uint32_t(STATE_offline));
    EXPECT_EQ(walk, (std::vector<uint32_t>{STATE_connmgr, STATE_proxy, STATE_resolv, STATE_conn, STATE_helo,
                        STATE_enrl, STATE_udp, STATE_disc, STATE_sync, STATE_online}));
    EXPECT_TRUE(env.logs.contains("tsv: tls TLSv1 ADH-AES256-SHA")) << "the own TLS-like protocol";
    EXPECT_EQ(env.eng.ses().conn().tls_traffic_hash().size(), 20u);
    const suite_ctx* keys = env.eng.ses().login().key_agreement();
    EXPECT_TRUE(keys && keys->km.size() >= 64) << "keyed from the handshake";
    EXPECT_EQ(env.st.conn.proxy_port, proxy.port);
    EXPECT_EQ(env.server.of_type(5)[0].kind, ts_kind::tls);
    EXPECT_FALSE(env.logs.contains("s3cret"));
}

TEST(engine_conn, refused_proxy_credentials_end_the_session)
{
    ASSERT_TRUE(server_cert());
    session_env env(tls_options());
    http_proxy proxy({"BasicAuth user right"});
    ASSERT_TRUE(proxy.ok());
    env.cfg.conn_mask = CONN_proxy;
    env.cfg.pxy_addr = "127.0.0.1";
    env.cfg.pxy_port = proxy.port;
    env.cfg.pxy_user = "user";
    env.cfg.pxy_pass = "wrong";
    env.cfg.ssl_addr = "127.0.0.1";
    env.cfg.ssl_port = env.server.port(ts_kind::tls);
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(turn_until([&] { return env.st.state == STATE_nonet; })) << env.logs.text();
    EXPECT_TRUE(env.logs.contains("ses: io error, proxy::bad_auth"));
    EXPECT_EQ(env.st.error, 7u);
    EXPECT_FALSE(env.st.retryable);
    EXPECT_EQ(env.st.error_source, 5u);
    EXPECT_FALSE(env.eng.ses().retry_waits());
}

// The server takes the obfuscated stream only with the constants the
// engine's settings name.
TEST(engine_conn, obfuscated_native_connection_with_the_configured_constants)
{
    const obf_params custom{48271, 0x2A000001};
    struct row {
        const char* name;
        obf_params server;
        obf_params engine;
        bool online;
    };
    const row rows[] = {
        {"defaults", obf_default_params, obf_default_params, true},
        {"settings match the server", custom, custom, true},
        {"settings differ", custom, obf_default_params, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ts_options o;
        o.obf = r.server;
        session_env env(o);
        env.cfg.obfuscate = true;
        env.cfg.obf_multiplier = r.engine.multiplier;
        env.cfg.obf_addend = r.engine.addend;
        ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
        if (r.online) {
            EXPECT_TRUE(env.online()) << env.logs.text();
        } else {
            ASSERT_TRUE(turn_until([&] { return env.st.state == STATE_reconnect; })) << env.logs.text();
            EXPECT_TRUE(env.server.of_type(24).empty());
        }
    }
}

// Proxy discovery answers where the proxy is: nowhere (a session error),
// then the environment's https_proxy.
TEST(engine_conn, proxy_discovery_finds_the_proxy_or_fails)
{
    ASSERT_TRUE(server_cert());
    temp_root root;
    env_guard vars;
    vars.isolate(root.path());
    http_proxy proxy({});
    ASSERT_TRUE(proxy.ok());
    session_env env(tls_options());
    ask_discovery_for_the_proxy(env);
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(turn_until([&] { return env.st.state == STATE_reconnect; })) << env.logs.text();
    EXPECT_EQ(env.st.error_source, 4u);
    EXPECT_EQ(env.st.error, 3u);

    vars.set("https_proxy", "http://127.0.0.1:" + std::to_string(proxy.port));
    env.eng.ses().retry_now();
    ASSERT_TRUE(env.online()) << env.logs.text();
    EXPECT_EQ(env.st.conn.proxy_name, "127.0.0.1");
    EXPECT_EQ(env.st.conn.proxy_port, proxy.port);
    EXPECT_EQ(proxy_info_job_gauge.current.load(), 0);
}

// A connection attempt made while the proxy discovery of the one before
// still runs joins it: the script is fetched once, and the session comes
// online through the proxy it names.
TEST(engine_conn, a_new_attempt_joins_the_running_proxy_discovery)
{
    ASSERT_TRUE(server_cert());
    temp_root root;
    env_guard vars;
    vars.isolate(root.path());
    http_proxy proxy({});
    ASSERT_TRUE(proxy.ok());
    const std::string script = "function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:" +
        std::to_string(proxy.port) + "'; }\n";
    scripted_http_server pac("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(script.size()) +
        "\r\nConnection: close\r\n\r\n" + script);
    ASSERT_NE(pac.port, 0);
    pac.hold();
    vars.set("auto_proxy", "http://127.0.0.1:" + std::to_string(pac.port) + "/proxy.pac");
    session_env env(tls_options());
    ask_discovery_for_the_proxy(env);
    const int64_t discoveries = proxy_info_job_gauge.total.load();
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(turn_until([&] { return pac.requests() == 1; })) << env.logs.text();
    env.eng.ses().go_online(true);
    pac.release();
    ASSERT_TRUE(env.online()) << env.logs.text();
    EXPECT_EQ(env.st.conn.proxy_port, proxy.port);
    EXPECT_EQ(pac.requests(), 1);
    EXPECT_EQ(proxy_info_job_gauge.total.load() - discoveries, 1);
    EXPECT_TRUE(env.logs.contains("pxy: discovery for 127.0.0.1 joins the one running\n")) << env.logs.text();
}

// A direct request that fails below HTTP goes once more through the
// configured proxy; a failure there is final.
TEST(engine_conn, web_request_tries_the_proxy_once)
{
    http_proxy proxy({});
    ASSERT_TRUE(proxy.ok());
    struct answer : web_request_cb {
        int calls = 0;
        bool ok = true;
        void on_web_request(web_request*, bool success, const bytes&) override
        {
            calls++;
            ok = success;
        }
    } cb;
    log_capture logs;
    shared_config cfg;
    cfg.pxy_addr = "127.0.0.1";
    cfg.pxy_port = proxy.port;
    web_request req(session_loop(), &cb, &cfg);
    req.start("http://127.0.0.1:" + std::to_string(closed_port()) + "/list.txt");
    ASSERT_TRUE(turn_until([&] { return cb.calls > 0; })) << logs.text();
    EXPECT_EQ(cb.calls, 1);
    EXPECT_FALSE(cb.ok);
    std::string text = logs.text();
    size_t first = text.find("web: http error, [hmm], " + std::to_string(ECONNREFUSED) + "\n");
    ASSERT_NE(first, std::string::npos) << text;
    // tinyproxy cannot reach the server either and says so.
    EXPECT_NE(text.find("web: http error, [proxy::bad_response], 500\n", first), std::string::npos) << text;
    EXPECT_EQ(download_gauge.current.load(), 0);
}

// A server list of up to a MiB arrives whole; a longer body fails the
// request at once, without the proxy retry, so the engine falls back.
TEST(engine_conn, web_request_body_is_capped_at_a_mebibyte)
{
    const std::string head = "OK\r\n1 a.example\r\n";
    const struct {
        size_t size;
        bool ok;
    } rows[] = {{1 << 20, true}, {(1 << 20) + 1, false}, {8 << 20, false}};
    for (const auto& r : rows) {
        std::string body = head + std::string(r.size - head.size(), '\n');
        scripted_http_server server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\nConnection: close\r\n\r\n" + body);
        struct answer : web_request_cb {
            int calls = 0;
            bool ok = false;
            size_t size = 0;
            void on_web_request(web_request*, bool success, const bytes& got) override
            {
                calls++;
                ok = success;
                size = got.size();
            }
        } cb;
        log_capture logs;
        shared_config cfg;
        cfg.pxy_addr = "127.0.0.1";
        cfg.pxy_port = closed_port();
        web_request req(session_loop(), &cb, &cfg);
        req.start("http://127.0.0.1:" + std::to_string(server.port) + "/list.txt");
        ASSERT_TRUE(turn_until([&] { return cb.calls > 0; })) << r.size;
        // Whatever else arrives from the server is not reported again.
        session_loop().run_once(50);
        EXPECT_EQ(cb.calls, 1) << r.size;
        EXPECT_EQ(cb.ok, r.ok) << r.size;
        EXPECT_EQ(cb.size, r.ok ? r.size : 0u) << r.size;
        EXPECT_EQ(logs.contains("web: http body over 1048576 bytes, dropped\n"), !r.ok) << r.size;
        EXPECT_FALSE(logs.contains("assert")) << logs.text();
        EXPECT_EQ(server.requests(), 1) << "no second try through the proxy";
        EXPECT_EQ(download_gauge.current.load(), 0);
    }
}

// The server lists' text forms, row by row.
TEST(server_list, dns_text)
{
    struct row {
        const char* text;
        bool ok;
        server_list list;
        uint32_t error; // when not ok after the tag
    };
    const row rows[] = {
        {"v=1_abc__a=10;b=0;c=5", true, {{"a", 10}, {"c", 5}}, 0},
        {"_abc__a=10;", true, {{"a", 10}}, 0},
        {"_abc__", true, {}, 0},
        {"_abc__a=10;b=x;c=1", false, {}, 1},
        {"_abc__a=10;=3", false, {}, 1},
        {"_abc__a=10;b", false, {}, 1},
        {"_abc__a=10,b=2", false, {}, 0},
        {"abc__a=1", false, {}, 0}, // no "_" before the tag
        {"_abc_a=1", false, {}, 0},
        {"___a=1", false, {}, 0},   // an empty tag
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        std::string tag;
        server_list list{{"stale", 1}};
        uint8_t step = 0;
        uint32_t error = 0;
        EXPECT_EQ(dns_list_parse(r.text, tag, list, step, error), r.ok);
        EXPECT_EQ(list, r.list);
        EXPECT_EQ(error, r.error);
    }

    // The same list twice in a row is refused.
    std::string tag;
    server_list list;
    uint8_t step = 0;
    uint32_t error = 0;
    ASSERT_TRUE(dns_list_parse("_abc__a=1", tag, list, step, error));
    EXPECT_EQ(tag, "abc");
    EXPECT_FALSE(dns_list_parse("x_abc__b=1", tag, list, step, error));
    EXPECT_TRUE(dns_list_parse("_abd__b=1", tag, list, step, error));
}

TEST(server_list, web_text)
{
    struct row {
        const char* text;
        bool ok;
        server_list list;
        uint8_t step; // lines completed before a bad one
    };
    const row rows[] = {
        {"OK\r\n10 a\r\n0 b", true, {{"a", 10}}, 0},
        {"OK\n\n5\tone.example\r\n\r\n7 two.example\n", true, {{"one.example", 5}, {"two.example", 7}}, 0},
        {"OK", true, {}, 0},
        {"ok\r\n10 a", false, {}, 3},
        {"Ok\r\n10 a", false, {}, 3},
        {"OK\r\n10 a\r\nx b", false, {}, 1},
        {"OK\r\n10 a\r\n10 b\r\n10", false, {}, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        server_list list;
        uint8_t step = 0;
        EXPECT_EQ(web_list_parse(r.text, list, step), r.ok);
        EXPECT_EQ(list, r.list);
        if (!r.ok) {
            EXPECT_EQ(step, r.step);
        }
    }
}

// Against a slow count of where each draw lands.
TEST(server_list, pick_follows_the_weights)
{
    const server_list list{{"a", 10}, {"c", 5}};
    EXPECT_EQ(server_list_pick(list, 0), 0u);
    EXPECT_EQ(server_list_pick(list, 0xFFFFFFFF), 1u);
    std::map<size_t, uint32_t> hits;
    const uint32_t draws = 3000;
    for (uint32_t i = 0; i < draws; i++)
        hits[server_list_pick(list, uint32_t(uint64_t(i) * 0x100000000ULL / draws))]++;
    EXPECT_NEAR(hits[0], 2000, 1) << "a is picked with probability 2/3";
    EXPECT_NEAR(hits[1], 1000, 1);

    const server_list heavy{{"x", 0xFFFFFFFF}, {"y", 0xFFFFFFFF}};
    EXPECT_EQ(server_list_pick(heavy, 0x7FFFFFFF), 0u) << "no overflow with large weights";
    EXPECT_EQ(server_list_pick(heavy, 0x80000000), 1u);
}

} // namespace
