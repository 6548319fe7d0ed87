#pragma once

// Two engines on one loop, each with its own configuration folder, a UDP
// socket on 127.0.0.1 and a peer for the other one; between them a small
// forwarder per direction that can drop, duplicate, hold back (reorder) and
// cut the relay MAC off datagrams, by seed. Links are made with add_link
// from fixed key material, so they carry link SAs; `key_tunnel` installs
// exchange SAs from fixed keys as a finished key exchange would.

#include "client2/engine/engine.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/transport/tun_sa.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "platform/socket.h"
#include "../recording_parts.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

// The pair's loop runs on a clock that only the test moves: the tunnels'
// servicing (the key exchange's start delay, the resends, the keep-alives)
// fires only when a test steps time. One fixture at a time.
inline int64_t pair_clock_ms = 0;
inline int64_t pair_clock_sec = 0;

inline evl_clock pair_clock()
{
    pair_clock_ms = 7000000;
    pair_clock_sec = 1800000000;
    return evl_clock{[] { return pair_clock_ms; }, [] { return pair_clock_sec; }};
}

// How often `needle` occurs in `text` (in a log, say).
inline size_t occurrences(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// Forwards what arrives on its socket to `to_port` on loopback.
class forwarder final : public evl_cb {
public:
    forwarder(evl& loop, uint16_t to_port) : evl_cb(loop), to_port_(to_port)
    {
        EXPECT_EQ(sk_udp_create(ev_.sock), 0);
        EXPECT_EQ(sk_bind(ev_.sock, ip4_loopback, 0), 0);
        uint32_t ip = 0;
        sk_getsockname(ev_.sock, ip, port);
        ev_.interest = EVL_read;
        loop.sock_watch(ev_);
    }
    ~forwarder() override
    {
        loop().sock_unwatch(ev_);
        sk_close(ev_.sock);
    }

    uint16_t port = 0;
    uint32_t seed = 1;
    int drop_pct = 0;   // of 100
    int dup_pct = 0;
    int hold_pct = 0;   // held back until the next datagram has gone
    size_t strip = 0;   // bytes cut off the end (the relay MAC a relay checks)
    std::vector<size_t> sizes; // of every datagram that arrived

private:
    void on_event(evl_sock&, uint32_t) override
    {
        std::mt19937 rnd(seed);
        uint8_t buf[9000];
        for (;;) {
            uint32_t ip = 0;
            uint16_t from = 0;
            int err = 0;
            ssize_t n = sk_recvfrom(ev_.sock, buf, sizeof buf, ip, from, err);
            if (n < 0)
                break;
            sizes.push_back(size_t(n));
            size_t len = size_t(n) > strip ? size_t(n) - strip : 0;
            seed = rnd();
            if (int(seed % 100) < drop_pct)
                continue;
            if (int(rnd() % 100) < hold_pct && held_.empty()) {
                held_.assign(buf, buf + len);
                continue;
            }
            send(buf, len);
            if (int(rnd() % 100) < dup_pct)
                send(buf, len);
            if (!held_.empty()) {
                send(held_.data(), held_.size());
                held_.clear();
            }
        }
    }
    void on_timer(evl_timer&) override {}
    void send(const uint8_t* p, size_t n)
    {
        int err = 0;
        sk_sendto(ev_.sock, p, n, ip4_loopback, to_port_, err);
    }

    evl_sock ev_{this};
    uint16_t to_port_;
    std::vector<uint8_t> held_;
};

struct tunnel_side {
    tunnel_side(evl& loop, const std::string& user) : st(cfg), rec(loop), eng(loop, cfg, st, rec.parts())
    {
        cfg.config_dir = dir.path();
        cfg.username = user;
        st.state = STATE_online;
        st.step_done = true;
        // The engine's start adds the built-in domain: a peer whose tunnel
        // loses its last link is placed again, there unless another takes it.
        eng.vpn().add_vpn_domain(vpn_null_domain, false);
        int fd = -1;
        EXPECT_EQ(sk_udp_create(fd), 0);
        EXPECT_EQ(sk_bind(fd, ip4_loopback, 0), 0);
        uint32_t ip = 0;
        sk_getsockname(fd, ip, port);
        eng.tun().open_udp_socket(fd, ip4_loopback, port);
    }
    ~tunnel_side()
    {
        eng.ros().clear_peers();
        eng.tun().use_udp_socket(nullptr);
    }

    // The payloads from the other peer that passed every check of the
    // receive path: its last step counts each into the tunnel's statistics,
    // just before the dispatch. Their number, and their bytes.
    uint64_t received() const { return other->tun.stats.packets_in.total; }
    uint64_t received_bytes() const { return other->tun.stats.payload_in.total; }

    temp_dir dir;
    win32_config cfg;
    win32_state st;
    recording_parts rec;
    engine eng;
    uint16_t port = 0;
    peer* other = nullptr;
};

class tunnel_pair : public ::testing::Test {
protected:
    static constexpr const char* id_a = "100-000-001";
    static constexpr const char* id_b = "100-000-002";

    tunnel_pair()
        : loop(pair_clock()), a((loop.init(), loop), id_a), b(loop, id_b), ab(loop, b.port), ba(loop, a.port)
    {
        a.other = add_peer(a, id_b);
        b.other = add_peer(b, id_a);
    }

    peer* add_peer(tunnel_side& s, const std::string& id, uint32_t bits = PBIT_current)
    {
        ref_ptr<peer> p = s.eng.tun().make_peer(id);
        p->bits = bits;
        s.eng.ros().adopt_peer(p);
        return p.get();
    }

    static bytes keymat(uint8_t seed, size_t n = 128)
    {
        bytes k(n, '\0');
        for (size_t i = 0; i < n; ++i)
            k[i] = static_cast<char>(seed + i * 7);
        return k;
    }

    // A link of side `s` towards port `to` with ids `tid`/`tid_o`.
    // With `tcp`, the link takes over that socket (as a server-directed
    // socket passes to its link).
    struct link* make_link(tunnel_side& s, uint8_t kind, uint32_t tid, uint32_t tid_o, uint16_t to,
                           const bytes& km, tcp_sock* tcp = nullptr)
    {
        tunnel& t = s.other->tun;
        ref_ptr<struct link> l = s.eng.tun().make_link(t);
        l->kind = kind;
        l->tcp = tcp != nullptr;
        if (tcp) {
            l->sk_tcp = ref_ptr<tcp_sock>::adopt(tcp);
            tcp->carried = l.get();
        }
        l->tid = tid;
        l->tid_o = tid_o;
        l->remote_ip4 = ip4_loopback;
        l->remote_port = to;
        if (!tcp)
            l->sk_udp = ref_ptr<udp_sock>(s.eng.tun().current_udp_socket());
        t.links.push_back(l);
        s.eng.tun().add_link(l.get(), &km, false);
        return l.get();
    }

    // A direct UDP link each way, through the forwarders.
    void link_up(uint8_t seed = 1)
    {
        make_link(a, LINK_T_direct, 0xA1, 0xB1, ab.port, keymat(seed));
        make_link(b, LINK_T_direct, 0xB1, 0xA1, ba.port, keymat(seed));
    }

    // A connected TCP socket in each engine, a's connecting to b's listener.
    std::pair<tcp_sock*, tcp_sock*> tcp_pair()
    {
        int lfd = -1, cfd = -1, afd = -1;
        EXPECT_EQ(sk_tcp_create(lfd), 0);
        EXPECT_EQ(sk_bind(lfd, ip4_loopback, 0), 0);
        EXPECT_EQ(sk_listen(lfd, 4), 0);
        uint32_t ip = 0;
        uint16_t port = 0;
        sk_getsockname(lfd, ip, port);
        EXPECT_EQ(sk_tcp_create(cfd), 0);
        EXPECT_EQ(sk_connect(cfd, ip4_loopback, port), 0);
        auto* ta = new tcp_sock(loop, &a.eng.tun(), cfd, {1, 1});
        run_until([&] { return afd >= 0 || sk_accept(lfd, afd) == 0; });
        sk_close(lfd);
        auto* tb = new tcp_sock(loop, &b.eng.tun(), afd, {1, 2});
        EXPECT_TRUE(run_until([&] { return ta->state == TCPS_connected && tb->state == TCPS_connected; }));
        return {ta, tb};
    }

    // Exchange SAs each way (options 9: encrypt, no compression), as a
    // finished exchange leaves them: straight into the current slots, with
    // the key exchange, the authentication and the options settled, so the
    // tunnels' servicing starts no exchange of its own (those run in
    // exchange_pair and servicing_pair).
    void key_tunnel(uint32_t options = 9, uint32_t proto = 2)
    {
        install(a.other->tun, b.other->tun, 0x1001, keymat(50), options, proto);
        install(b.other->tun, a.other->tun, 0x2002, keymat(90), options, proto);
        for (tunnel_side* s : {&a, &b}) {
            tunnel& t = s->other->tun;
            t.need_ke = t.need_ae = 0;
            t.local_options = s->cfg.peer_defaults.sa_options;
        }
    }

    static void install(tunnel& from, tunnel& to, uint16_t spi, const bytes& km, uint32_t options, uint32_t proto)
    {
        size_t pos = 0;
        from.sec_o.c = tun_sa::make(km, pos, proto, spi, SA_level_keyed);
        from.sec_o.c->options = options;
        pos = 0;
        to.sec_i.c = tun_sa::make(km, pos, proto, spi, SA_level_keyed);
        to.sec_i.c->options = options;
    }

    bool send(tunnel_side& s, const bytes& payload, bool sa_required = false)
    {
        return s.eng.tun().tunnel_send(s.other->tun, reinterpret_cast<const uint8_t*>(payload.data()),
                                       payload.size(), sa_required);
    }

    // Turns the loop until `done` or a bound of turns.
    template <class F>
    bool run_until(F done, int turns = 200)
    {
        for (int i = 0; i < turns && !done(); ++i)
            loop.run_once(10);
        return done();
    }

    evl loop;
    tunnel_side a;
    tunnel_side b;
    forwarder ab; // a -> b
    forwarder ba; // b -> a
};
