// Two engines in one process, each on a loop of its own with its own
// configuration folder, settings and state, log in to one test control
// server that runs on a third loop. One thread turns the three loops in
// turn and never the process's default loop: a lookup, a timer or a pipe
// that an engine left on the default loop would never answer, and its login
// would not get through.

#include "client2/engine/conn_mgr_dummy.h"
#include "client2/engine/engine.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "recording_parts.h"
#include "client2/shared/server_msg_types.h"
#include "stack/io_obf_pipe.h"
#include "stack/io_tcp_pipe.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/temp_root.h"
#include "testserver/test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>

namespace {

// One engine with everything it owns: its loop goes last.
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
        eng = std::make_unique<engine>(loop, cfg, st, rec.parts());
        eng->ses().set_conn_mgr(std::make_unique<conn_mgr_dummy>(&eng->ses(), loop));
    }

    evl loop;
    bool loop_ok = false;
    temp_dir dir;
    win32_config cfg;
    win32_state st;
    recording_parts rec{loop};
    std::unique_ptr<engine> eng;
};

TEST(two_engines, each_on_its_own_loop_logs_in_to_the_test_server)
{
    log_capture logs;
    temp_root root; // the computer identity's store
    evl server_loop;
    ASSERT_TRUE(server_loop.init());
    ts_options options;
    options.server_key = ts_test_server_key();
    test_control_server server(options, ts_script::login(), server_loop);
    ASSERT_TRUE(server.start());
    uint16_t port = server.port(ts_kind::native);

    auto a = std::make_unique<engine_room>(port, options.server_key->pub);
    auto b = std::make_unique<engine_room>(port, options.server_key->pub);
    ASSERT_TRUE(a->loop_ok && b->loop_ok);
    ASSERT_NE(a->dir.path(), b->dir.path());

    auto turn_until = [&](const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            for (evl* l : {&server_loop, &a->loop, &b->loop})
                l->run_once(5);
        }
        return true;
    };

    ASSERT_TRUE(a->eng->ses().connmgr_go_online(true));
    ASSERT_TRUE(b->eng->ses().connmgr_go_online(true));
    ASSERT_TRUE(turn_until([&] { return a->st.state == STATE_online && b->st.state == STATE_online; }))
        << "states " << a->st.state << " and " << b->st.state << "\n"
        << logs.text();
    EXPECT_EQ(uint32_t(STATE_online), 17u);

    // Each engine saved its own state in its own folder.
    for (engine_room* r : {a.get(), b.get()}) {
        win32_state saved(r->cfg);
        ASSERT_TRUE(saved.load());
        EXPECT_TRUE(saved.reconnect);
        EXPECT_EQ(saved.conn.last, CONN_native);
    }

    // Two logins on two connections.
    std::set<uint32_t> conns;
    for (const ts_received& m : server.of_type(msg_disc)) {
        EXPECT_FALSE(m.malformed);
        conns.insert(m.conn);
    }
    EXPECT_EQ(conns.size(), 2u);
    EXPECT_EQ(server.of_type(msg_sync).size(), 2u);

    // The engines go first; their pipes leave their loops, and the server
    // sees both connections end.
    a->eng.reset();
    b->eng.reset();
    EXPECT_TRUE(turn_until([&] { return server.open_connections() == 0; }));
    for (int i = 0; i < 3; i++)
        for (evl* l : {&server_loop, &a->loop, &b->loop})
            l->run_once(0);
    a.reset();
    b.reset();
    EXPECT_EQ(tcp_pipe_gauge.current.load(), 0);
    EXPECT_EQ(obf_pipe_gauge.current.load(), 0);
}

} // namespace
