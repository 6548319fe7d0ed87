#pragma once

// One engine of a benchmark with a peer for the other side: a transport of
// the benchmark's choice (T), links towards a port on loopback made from
// fixed key material, and exchange SAs installed as a finished key exchange
// leaves them. Both rate limits are off, so the numbers are the code's own.

#include "client2/engine/engine.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/transport/tun_sa.h"
#include "client2/engine/win32/engine_host.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "platform/socket.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

inline bytes keymat(uint8_t seed)
{
    bytes k(128, '\0');
    for (size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<char>(seed + i * 7);
    return k;
}

// One engine with a peer for the other side, its tunnel keyed with
// exchange SAs that carry `options`.
template <class T>
struct bench_side {
    bench_side(evl& loop, const char* user, const char* other_id) : st(cfg), tun(loop), eng(loop, cfg, st, {host, &tun})
    {
        cfg.username = user;
        cfg.enc_rate_limit = 0;
        cfg.rx_rate_limit = 0;
        st.tuning[1] = 0;
        st.state = STATE_online;
        tun.start(0);
        other = add_peer(other_id);
    }
    ~bench_side()
    {
        eng.ros().clear_peers();
        tun.use_udp_socket(nullptr);
    }

    peer* add_peer(const std::string& id)
    {
        ref_ptr<peer> p = tun.make_peer(id);
        p->bits = PBIT_current;
        eng.ros().adopt_peer(p);
        return p.get();
    }

    struct link* add(uint32_t tid, uint32_t tid_o, uint16_t to, peer* to_peer = nullptr)
    {
        tunnel& t = (to_peer ? to_peer : other)->tun;
        ref_ptr<struct link> l = tun.make_link(t);
        l->kind = t.links.empty() ? LINK_T_direct : LINK_T_relay;
        l->tid = tid;
        l->tid_o = tid_o;
        l->remote_ip4 = ip4_loopback;
        l->remote_port = to;
        l->sk_udp = ref_ptr<udp_sock>(tun.current_udp_socket());
        l->state = t.links.empty() ? 1 : 0; // two links: both active
        t.links.push_back(l);
        bytes km = keymat(1);
        tun.add_link(l.get(), &km, true);
        return l.get();
    }

    void key(uint16_t out_spi, uint16_t in_spi, uint32_t options, peer* to_peer = nullptr)
    {
        tunnel& t = (to_peer ? to_peer : other)->tun;
        bytes ko = keymat(uint8_t(out_spi)), ki = keymat(uint8_t(in_spi));
        size_t pos = 0;
        t.sec_o.c = tun_sa::make(ko, pos, 2, out_spi, SA_level_keyed);
        t.sec_o.c->options = options;
        pos = 0;
        t.sec_i.c = tun_sa::make(ki, pos, 2, in_spi, SA_level_keyed);
        t.sec_i.c->options = options;
        t.link_sa = 0;
    }

    uint16_t bind()
    {
        int fd = -1;
        sk_udp_create(fd);
        sk_bind(fd, ip4_loopback, 0);
        sk_force_rcvbuf(fd, 8 << 20);
        sk_force_sndbuf(fd, 8 << 20);
        uint32_t ip = 0;
        uint16_t port = 0;
        sk_getsockname(fd, ip, port);
        tun.open_udp_socket(fd, ip, port);
        return port;
    }

    win32_config cfg;
    win32_state st;
    win32_host_services host;
    T tun;
    engine eng;
    peer* other = nullptr;
};

inline double thread_cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A ring of packets of one payload sealed on link `from` with rising
// numbers, handed one after the other to the receive path of link `to`;
// the receiving tunnel's window is put back each time the ring starts
// again, so every packet passes the replay check.
struct sealed_ring {
    static constexpr size_t size = 1024;

    sealed_ring(peer_transport& tx, struct link& from, const uint8_t* payload, size_t n)
        : packets(size), work(peer_transport::tx_head + n + peer_transport::protect_overhead + 64)
    {
        for (auto& s : packets) {
            size_t plen = tx.protect_payload(payload, n, *from.t, work.data() + peer_transport::tx_head);
            uint32_t seq = 0;
            size_t len = 0;
            size_t at = tx.seal_link_packet(work.data(), peer_transport::tx_head, plen, from, false, true, seq, len);
            s.assign(work.begin() + long(at), work.begin() + long(at + len));
        }
    }

    void deliver(peer_transport& rx, struct link* to)
    {
        if (i == size) {
            to->t->rx_top = 0;
            to->t->rx_map = 0;
            i = 0;
        }
        std::memcpy(work.data(), packets[i].data(), packets[i].size());
        rx.on_link_packet(work.data(), packets[i].size(), to);
        ++i;
    }

    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> work;
    size_t i = 0;
};
