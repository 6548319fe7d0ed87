// Two engines in one process, each on a loop of its own, logged in to one
// test control server whose broker hands them connection data: a direct
// UDP link keys the tunnel, then a relayed UDP link, a TCP link over the
// sockets the server had them open and a link through the server each
// carry keep-alives. The transports are the real ones (servicing on).
// Then the server's sessions: one that ends takes its client offline for
// the other member, and a new login is a new session.

#include "client2/engine/engine.h"
#include "client2/engine/conn_mgr_dummy.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "platform/socket.h"
#include "../recording_parts.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/temp_root.h"
#include "testserver/test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

struct engine_room {
    engine_room(uint16_t server_port, const rsa_pubkey& server_pub) : st(cfg)
    {
        loop_ok = loop.init();
        cfg.config_dir = dir.path();
        cfg.server_pub = server_pub;
        cfg.lb_mask = 0;
        cfg.conn_mask = CONN_native;
        cfg.srv_addr = "127.0.0.1";
        cfg.srv_port = server_port;
        cfg.conn_timeout = 60000;
        cfg.udp_addr = ip4_loopback;
        cfg.tcp_addr = ip4_loopback;
        cfg.disable_upnp = true;
        cfg.peer_defaults.ka_udp_link = 1000;
        cfg.peer_defaults.ka_tcp_link = 1000;
        cfg.peer_defaults.ka_srv_link = 1000;
        eng = std::make_unique<engine>(loop, cfg, st, rec.parts());
        eng->ses().set_conn_mgr(std::make_unique<conn_mgr_dummy>(&eng->ses(), loop));
    }

    peer* other(const std::string& id) { return eng->ros().find_peer(id); }
    // This engine's peer `id` is an online member of a network here.
    bool sees_online(const std::string& id)
    {
        peer* p = other(id);
        return p && eng->ros().peer_has_online_network(*p);
    }

    evl loop;
    bool loop_ok = false;
    temp_dir dir;
    win32_config cfg;
    win32_state st;
    recording_parts rec{loop};
    std::unique_ptr<engine> eng;
};

bool has_link(peer* p, uint8_t kind, bool tcp)
{
    if (!p)
        return false;
    for (const auto& l : p->tun.links)
        if (l->kind == kind && l->tcp == tcp && l->stats.packets_in.total > 0)
            return true;
    return false;
}

class engine_links : public testing::Test {
protected:
    engine_links()
    {
        server_loop.init();
        options.server_key = ts_test_server_key();
        server = std::make_unique<test_control_server>(options, ts_script::login(), server_loop);
        EXPECT_TRUE(server->start());
        a = std::make_unique<engine_room>(server->port(ts_kind::native), options.server_key->pub);
        b = std::make_unique<engine_room>(server->port(ts_kind::native), options.server_key->pub);
    }
    ~engine_links() override
    {
        a->eng.reset();
        b->eng.reset();
        turn_until([&] { return server->open_connections() == 0; }, 5);
        a.reset();
        b.reset();
    }

    bool turn_until(const std::function<bool()>& done, int seconds = 20)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            for (evl* l : {&server_loop, &a->loop, &b->loop})
                l->run_once(2);
        }
        return true;
    }

    void net(std::vector<std::string> words)
    {
        std::vector<ts_delivery> out;
        EXPECT_EQ(server->networks.command(words, out), "ok\n");
        server->deliver_net(out);
    }

    // A and B logged in, both online in network "900-000-001".
    void both_online()
    {
        ASSERT_TRUE(a->loop_ok && b->loop_ok);
        ASSERT_TRUE(a->eng->ses().connmgr_go_online(true));
        ASSERT_TRUE(b->eng->ses().connmgr_go_online(true));
        ASSERT_TRUE(turn_until([&] { return a->st.state == STATE_online && b->st.state == STATE_online; }))
            << logs.text();
        ida = a->cfg.username;
        idb = b->cfg.username;
        net({"add", "900-000-001", "links", ida});
        net({"member", "900-000-001", idb});
        net({"online", "900-000-001", ida, "1"});
        net({"online", "900-000-001", idb, "1"});
        ASSERT_TRUE(turn_until([&] {
            peer* pa = a->other(idb);
            peer* pb = b->other(ida);
            return pa && pb && (pa->bits & PBIT_current) && (pb->bits & PBIT_current) && a->sees_online(idb)
                && b->sees_online(ida);
        })) << logs.text();
    }

    log_capture logs;
    std::string ida, idb;
    temp_root root;
    evl server_loop;
    ts_options options;
    std::unique_ptr<test_control_server> server;
    std::unique_ptr<engine_room> a, b;
};

} // namespace

TEST_F(engine_links, each_path_of_the_broker_carries_the_tunnel)
{
    ASSERT_NO_FATAL_FAILURE(both_online());

    server->broker.set_path(ts_path::direct);
    ASSERT_TRUE(turn_until([&] {
        return a->other(idb)->tun.level >= SA_level_keyed && b->other(ida)->tun.level >= SA_level_keyed;
    })) << logs.text();
    EXPECT_TRUE(has_link(a->other(idb), LINK_T_direct, false));

    struct row {
        ts_path path;
        uint8_t kind;
        bool tcp;
    };
    for (const row& r : {row{ts_path::relayed, LINK_T_relay, false}, row{ts_path::tcp, LINK_T_direct, true},
             row{ts_path::tcp_relayed, LINK_T_relay, true}}) {
        SCOPED_TRACE(static_cast<int>(r.path));
        server->broker.set_path(r.path);
        EXPECT_TRUE(turn_until([&] {
            return has_link(a->other(idb), r.kind, r.tcp) && has_link(b->other(ida), r.kind, r.tcp);
        })) << logs.text();
    }
    EXPECT_GT(server->broker.relayed, 0u);
    EXPECT_EQ(server->broker.tcp_paired, 1u);

    // With no path the servers drop every link; a server link then carries
    // a new key exchange in 57s both ways.
    server->broker.set_path(ts_path::none);
    EXPECT_TRUE(turn_until([&] { return a->other(idb)->tun.links.empty() && b->other(ida)->tun.links.empty(); }));
    server->broker.set_path(ts_path::server);
    EXPECT_TRUE(turn_until([&] {
        return has_link(a->other(idb), LINK_T_server, true) && has_link(b->other(ida), LINK_T_server, true) &&
               a->other(idb)->tun.level >= SA_level_keyed;
    })) << logs.text();
    EXPECT_GT(server->broker.forwarded, 0u);
}

// A session ends with its connection: here by silence past the server's
// keep-alive limit, and by a new login of the same client on another
// connection (a new login is a new session). Either way the server takes
// the client offline, B hears of it and drops its links to it; the new
// session's network comes online again and the broker hands both the
// direct path's data anew, so the tunnel is keyed again.
TEST_F(engine_links, a_session_ends_with_its_connection_and_a_new_login_is_a_new_session)
{
    server->set_keepalive_limit(1000);
    a->cfg.ka_server = 100;
    b->cfg.ka_server = 100;
    ASSERT_NO_FATAL_FAILURE(both_online());
    server->broker.set_path(ts_path::direct);
    auto keyed = [&](engine_room& x, const std::string& id) {
        peer* p = x.other(id);
        return p && p->tun.level >= SA_level_keyed && !p->tun.links.empty();
    };
    ASSERT_TRUE(turn_until([&] { return keyed(*a, idb) && keyed(*b, ida); })) << logs.text();
    auto server_online = [&](const std::string& id) {
        return server->networks.networks.at("900-000-001").members.at(id).online;
    };

    // A stops sending keep-alives: the server ends its session.
    a->eng->ses().stop_keepalives();
    ASSERT_TRUE(turn_until([&] { return !server_online(ida) && !b->sees_online(ida); })) << logs.text();
    EXPECT_TRUE(logs.contains("nothing came within 1000 ms, dropped")) << logs.text();
    EXPECT_TRUE(b->other(ida)->tun.links.empty()) << "B drops its links to a client gone offline";
    EXPECT_TRUE(server_online(idb));

    // A second engine logs in as A while A's connection is still up: the
    // old session ends first, and the new one is A from then on.
    ASSERT_TRUE(turn_until([&] { return a->st.state == STATE_reconnect; })) << logs.text();
    a->eng->ses().retry_now();
    ASSERT_TRUE(turn_until([&] { return a->st.state == STATE_online && server_online(ida); })) << logs.text();
    ASSERT_TRUE(turn_until([&] { return keyed(*a, idb) && keyed(*b, ida); })) << logs.text();
    auto c = std::make_unique<engine_room>(server->port(ts_kind::native), options.server_key->pub);
    c->cfg.username = ida;
    c->cfg.login_pass = a->cfg.login_pass;
    c->st.create_acc = false;
    c->cfg.ka_server = 100;
    ASSERT_TRUE(c->eng->ses().connmgr_go_online(true));
    auto turn_all = [&](const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            for (evl* l : {&server_loop, &a->loop, &b->loop, &c->loop})
                l->run_once(2);
        return done();
    };
    ASSERT_TRUE(turn_all([&] { return a->st.state != STATE_online; })) << "the old session ended";
    // What the old session's end said about the client itself (its
    // networks' status, their descriptions) did not go to the new session.
    EXPECT_FALSE(logs.contains("session_net_status.cc")) << logs.text();
    EXPECT_FALSE(logs.contains("wrong state")) << logs.text();
    ASSERT_TRUE(turn_all([&] { return c->st.state == STATE_online && server_online(ida) && keyed(*c, idb); }))
        << logs.text();
    ASSERT_TRUE(turn_all([&] { return keyed(*b, ida); })) << logs.text();
    EXPECT_TRUE(logs.contains("session of [" + ida + "] ended: connection ended"));
    a->eng.reset();
    c->eng.reset();
    turn_all([&] { return server->open_connections() == 1; });
}
