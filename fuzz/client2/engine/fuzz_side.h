#pragma once

// What the engine's fuzz targets share: one engine in memory with a peer
// transport of the target's choice (T), its settings in a temporary folder
// of its own, the logger silenced, peers made for an input and removed
// after it, links whose packets go to a socket that nobody reads, and the
// exchange SAs that a finished key exchange leaves, made from fixed key
// material. Built once per process; each input starts from no peers. The
// engine is as far as a started, online one: its session has a control
// connection, which takes what is sent to the servers and drops it, and
// its virtual LAN has the built-in domain where the engine places peers.

#include "client2/engine/engine.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/transport/tun_sa.h"
#include "client2/engine/win32/engine_host.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "common/log.h"
#include "fuzz/fuzz_check.h"
#include "platform/socket.h"
#include "stack/io_pipe.h"

#include <cstdlib>
#include <filesystem>
#include <string>

inline bytes fuzz_keymat(uint8_t seed, size_t n = 128)
{
    bytes k(n, '\0');
    for (size_t i = 0; i < n; ++i)
        k[i] = static_cast<char>(seed + i * 7);
    return k;
}

// A folder of the process's own for the files the engine writes, removed
// with what it holds when the process exits (libFuzzer's end of a run), so
// that runs leave no folders behind. A run that ends in a finding keeps it
// beside the finding's input.
inline std::string fuzz_folder()
{
    // In static storage of its own: the removal runs at exit, after the
    // function's other statics are gone.
    static char name[] = "/tmp/tarnell-fuzz-XXXXXX";
    static const bool made = [] {
        if (!mkdtemp(name))
            abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(name, ec);
        });
        return true;
    }();
    (void)made;
    return name;
}

// The target's world (W, default-constructed), built once with the logger
// silenced and kept for the whole process: every input reuses it.
template <class W>
W& fuzz_world()
{
    static W* w = [] {
        log_set_sink(nullptr);
        return new W;
    }();
    return *w;
}

// A loop whose clock the target moves. The tunnels' servicing is the
// product's: its key-exchange delay and keep-alive timers fire only when a
// target moves the clock (fuzz_step), and the links that add_link makes
// lead to the side's sink on loopback. A target whose input names link
// addresses (conn_data_fuzz) never moves it.
struct fuzz_clock {
    static inline int64_t ms = 1000000;
    static evl_clock make()
    {
        return evl_clock{[] { return ms; }, [] { return ms / 1000 + 1800000000; }};
    }
};

// The control connection of the side's session: every write is taken
// whole and dropped.
struct fuzz_server_pipe : io_pipe {
    void open(io_pipe_cb*) override {}
    int32_t write(bytes& data) override { return static_cast<int32_t>(data.size()); }
    void close() override {}
    void pause() override {}
    void resume() override {}
};

template <class T>
struct fuzz_side {
    // `adp` (null: the product's) must outlive the side.
    fuzz_side(evl& loop, const char* user, adapter_layer* adp = nullptr)
        : st(cfg), tun(loop), eng(loop, cfg, st, {host, &tun, nullptr, adp})
    {
        cfg.config_dir = fuzz_folder();
        cfg.username = user;
        cfg.enc_rate_limit = 0;
        cfg.rx_rate_limit = 0;
        st.tuning[1] = 0;
        st.state = STATE_online;
        st.step_done = true;
        eng.ses().set_control_io(&server);
        // As the engine's start adds the configured domains: a fresh
        // configuration has only the built-in one.
        eng.vpn().add_vpn_domain(vpn_null_domain, false);
        tun.start(0);
        // Packets sent go to a socket that nobody reads: the kernel drops
        // what does not fit.
        int rx = -1, tx = -1;
        uint32_t ip = 0;
        sk_udp_create(rx);
        sk_bind(rx, ip4_loopback, 0);
        sk_getsockname(rx, ip, sink_port);
        sk_udp_create(tx);
        sk_bind(tx, ip4_loopback, 0);
        uint16_t port = 0;
        sk_getsockname(tx, ip, port);
        tun.open_udp_socket(tx, ip4_loopback, port);
    }
    ~fuzz_side()
    {
        clear();
        eng.ses().set_control_io(nullptr);
    }

    peer* add_peer(const std::string& id, uint32_t bits = PBIT_current)
    {
        ref_ptr<peer> p = tun.make_peer(id);
        p->bits = bits;
        eng.ros().adopt_peer(p);
        return p.get();
    }

    struct link* add_link(peer& p, uint8_t kind, uint32_t tid, uint32_t tid_o, uint8_t seed = 1)
    {
        tunnel& t = p.tun;
        ref_ptr<struct link> l = tun.make_link(t);
        l->kind = kind;
        l->tid = tid;
        l->tid_o = tid_o;
        l->remote_ip4 = ip4_loopback;
        l->remote_port = sink_port;
        l->sk_udp = ref_ptr<udp_sock>(tun.current_udp_socket());
        t.links.push_back(l);
        bytes km = fuzz_keymat(seed);
        tun.add_link(l.get(), &km, true);
        return l.get();
    }

    // Exchange SAs as a finished exchange leaves them: out under `out_spi`
    // from key material `out_seed`, in likewise.
    static void key(tunnel& t, uint16_t out_spi, uint8_t out_seed, uint16_t in_spi, uint8_t in_seed)
    {
        bytes ko = fuzz_keymat(out_seed), ki = fuzz_keymat(in_seed);
        size_t pos = 0;
        t.sec_o.c = tun_sa::make(ko, pos, 2, out_spi, SA_level_keyed);
        t.sec_o.c->options = 9;
        pos = 0;
        t.sec_i.c = tun_sa::make(ki, pos, 2, in_spi, SA_level_keyed);
        t.sec_i.c->options = 9;
        t.level = SA_level_keyed;
        t.link_sa = 0;
    }

    // Removes every peer with its links, as the engine's going offline does.
    void clear()
    {
        eng.ros().clear_peers();
    }

    win32_config cfg;
    win32_state st;
    win32_host_services host;
    fuzz_server_pipe server;
    T tun;
    engine eng;
    uint16_t sink_port = 0;
};

// Turns the loop once with the clock `ms` further.
inline void fuzz_step(evl& loop, int64_t ms)
{
    fuzz_clock::ms += ms;
    loop.run_once(0);
}
