#pragma once

// An engine and the test control server on the process's loop, in a
// temporary configuration folder: the engine's settings point at the
// server's native port on loopback, static mode, native type only. A client
// in the ready state records every event the engine sends, so a test can
// follow the published session states.

#include "client2/engine/conn_mgr_dummy.h"
#include "client2/engine/discard_pipe.h"
#include "client2/engine/engine.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "client2/engine/recording_parts.h"
#include "stack/io_afw_pipe.h"
#include "stack/io_buf_pipe.h"
#include "stack/io_dgm_pipe.h"
#include "stack/io_obf_pipe.h"
#include "stack/io_openssl_pipe.h"
#include "stack/io_ssl_pipe.h"
#include "stack/io_tcp_pipe.h"
#include "support/log_capture.h"
#include "client2/engine/store/engine_keys.h"
#include "support/temp_dir.h"
#include "support/temp_root.h"
#include "testserver/test_server.h"

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The records of the set_state events among the messages a client got.
inline std::vector<shared_state> set_state_records(const std::vector<bytes>& written)
{
    std::vector<shared_state> out;
    for (const bytes& m : written) {
        if (m.empty() || uint8_t(m[0]) != IPC_set_state)
            continue;
        parser p(m);
        p.take(1);
        shared_state_read(p, out.emplace_back());
    }
    return out;
}

// The status bits of the last set_state event among them; 0 without one.
inline uint8_t last_state_status(const std::vector<bytes>& written)
{
    const std::vector<shared_state> records = set_state_records(written);
    return records.empty() ? 0 : records.back().status;
}

inline evl& session_loop()
{
    evl& l = evl_default();
    if (!l.initialised())
        l.init();
    return l;
}

// Turns the loop until `done` holds; false after `ms`.
inline bool turn_until(const std::function<bool()>& done, int ms = 10000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        session_loop().run_once(20);
    }
    return true;
}

// Every pipe of the engine's and the server's stacks is gone.
inline bool no_pipes_left()
{
    for (const gauge* g : {&tcp_pipe_gauge, &afw_pipe_gauge, &buf_pipe_gauge, &obf_pipe_gauge, &dgm_pipe_gauge,
             &openssl_pipe_gauge, &ssl_pipe_gauge})
        if (g->current.load() != 0)
            return false;
    return true;
}

inline ts_options with_server_key(ts_options options)
{
    if (!options.server_key)
        options.server_key = ts_test_server_key();
    return options;
}

struct session_env {
    explicit session_env(const ts_options& options = {}, ts_script script = ts_script::login())
        : st(cfg), rec(session_loop()), eng(session_loop(), cfg, st, rec.parts()),
          server(with_server_key(options), std::move(script), session_loop())
    {
        cfg.config_dir = dir.path();
        cfg.server_pub = server.login.key().pub;
        cfg.server_key_hash = server_key_fingerprint(cfg.server_pub);
        server_ok = server.start();
        cfg.lb_mask = 0;
        cfg.conn_mask = CONN_native;
        cfg.srv_addr = "127.0.0.1";
        cfg.srv_port = server.port(ts_kind::native);
        cfg.conn_timeout = 60000;
        // No gateway answers on loopback: a search would only hold msg_disc
        // back for its five seconds.
        cfg.disable_upnp = true;
        eng.ses().set_conn_mgr(std::make_unique<conn_mgr_dummy>(&eng.ses(), session_loop()));
        eng.ipc().ipc_add_client(&events);
        eng.ipc().for_each_client([](ipc_peer* c) { c->state = IPCS_ready; });
    }

    ~session_env()
    {
        eng.ses().go_offline({.keep_tunnels = true, .keep_domains = true});
        eng.ros().for_each_peer([&](peer& p) { eng.vpn().remove_vpn_peer(&p); });
        eng.ipc().drop_clients();
    }

    // The (state, step done) pairs of the set_state events so far.
    std::vector<std::pair<uint32_t, bool>> states() const
    {
        std::vector<std::pair<uint32_t, bool>> out;
        for (const shared_state& s : set_state_records(events.written))
            out.emplace_back(s.state, s.step_done);
        return out;
    }

    // The states published, each once in a row.
    std::vector<uint32_t> state_walk() const
    {
        std::vector<uint32_t> out;
        for (auto [s, done] : states())
            if (out.empty() || out.back() != s)
                out.push_back(s);
        return out;
    }

    bool online() { return turn_until([this] { return st.state == STATE_online; }); }

    // The engine logs in to an account that the server knows, with the
    // password method, instead of enrolling.
    void use_account(const std::string& id, const std::string& pass)
    {
        server.login.accounts.add(id, pass);
        cfg.username = id;
        cfg.login_pass = pass;
        st.create_acc = false;
    }

    log_capture logs;
    temp_root root; // the computer identity's store
    temp_dir dir;
    win32_config cfg;
    win32_state st;
    recording_parts rec;
    engine eng;
    test_control_server server;
    bool server_ok = false;
    discard_pipe events;
};
