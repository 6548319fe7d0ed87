// The tunnel key exchange: complete KE + AE exchanges between two engines
// in one process (one loop, a direct UDP link each way on loopback, RSA
// keys of 2048 bits, the product's transport), where the two DH agreements
// and the RSA signatures of each side dominate; and the key derivation
// alone (two nonces of 80 bytes and a 256-byte shared secret into the key
// material of two associations) for both tunnel protocol versions.

#include "client2/engine/engine.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/transport/tun_exchange_keys.h"
#include "client2/engine/transport/tun_exchange_wire.h"
#include "client2/engine/win32/engine_host.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "common/log.h"
#include "crypto/random.h"
#include "platform/socket.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

void BM_xhg_derive(benchmark::State& bs)
{
    const uint32_t version = uint32_t(bs.range(0));
    std::string ni, nr, z;
    random_string(ni, 80);
    random_string(nr, 80);
    random_string(z, 256);
    for (auto _ : bs) {
        bytes k = xhg_derive(version, ni, nr, z, 0x1234, 0x5678);
        benchmark::DoNotOptimize(k.data());
    }
    bs.SetItemsProcessed(bs.iterations());
}
BENCHMARK(BM_xhg_derive)->Arg(1)->Arg(2);

// One engine with its own folder and UDP socket on 127.0.0.1.
struct side {
    side(evl& loop, const char* user) : st(cfg), eng(loop, cfg, st, engine_parts{host})
    {
        char tmpl[] = "/tmp/xhg-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        cfg.config_dir = dir;
        cfg.username = user;
        rsa_generate_key(2048, cfg.client_pub, cfg.client_priv);
        st.state = STATE_online;
        st.step_done = true;
        int fd = -1;
        sk_udp_create(fd);
        sk_bind(fd, ip4_loopback, 0);
        uint32_t ip = 0;
        sk_getsockname(fd, ip, port);
        eng.tun().open_udp_socket(fd, ip4_loopback, port);
    }
    ~side()
    {
        eng.ros().clear_peers();
        eng.tun().use_udp_socket(nullptr);
        std::filesystem::remove_all(dir);
    }

    // The other side as a peer, with a direct link to its port.
    void connect(const side& other, uint32_t tid, uint32_t tid_o)
    {
        ref_ptr<peer> p = eng.tun().make_peer(other.cfg.username);
        p->bits = PBIT_current;
        eng.ros().adopt_peer(p);
        t = &p->tun;
        ref_ptr<struct link> l = eng.tun().make_link(*t);
        l->kind = LINK_T_direct;
        l->tid = tid;
        l->tid_o = tid_o;
        l->remote_ip4 = ip4_loopback;
        l->remote_port = other.port;
        l->sk_udp = ref_ptr<udp_sock>(eng.tun().current_udp_socket());
        t->links.push_back(l);
        bytes km(128, '\x5a');
        eng.tun().add_link(l.get(), &km, true);
    }

    std::string dir;
    win32_config cfg;
    win32_state st;
    win32_host_services host;
    engine eng;
    uint16_t port = 0;
    tunnel* t = nullptr;
};

// Turns the loop until both tunnels have ended their exchanges and their
// new pairs are in use. The initiator keeps its old pair until a packet of
// the responder's arrives under the new one: traffic does that, here one
// empty payload each way.
void run_exchange(evl& loop, side& a, side& b, uint32_t type)
{
    static const uint8_t nop = MSG_tun_nop;
    a.t->xhg.start(type);
    for (int i = 0; i < 1000; ++i) {
        loop.run_once(1);
        if (a.t->xhg.type() || b.t->xhg.type())
            continue;
        if (!a.t->sec_i.o && !a.t->sec_i.n && !b.t->sec_i.o && !b.t->sec_i.n)
            return;
        if (i % 8 == 0) {
            b.eng.tun().tunnel_send(*b.t, &nop, 1, true);
            a.eng.tun().tunnel_send(*a.t, &nop, 1, true);
        }
    }
}

void BM_xhg_ke_ae(benchmark::State& bs)
{
    log_sink_hook old_sink = log_get_sink();
    log_set_sink(nullptr);
    {
        evl loop;
        loop.init();
        side a(loop, "100-000-001");
        side b(loop, "100-000-002");
        a.connect(b, 0xA1, 0xB1);
        b.connect(a, 0xB1, 0xA1);
        for (auto _ : bs) {
            run_exchange(loop, a, b, MSG_tun_ke);
            run_exchange(loop, a, b, MSG_tun_ae);
        }
        if (a.t->level != 4 || b.t->level != 4)
            bs.SkipWithError("the exchanges did not authenticate the tunnels");
        bs.SetItemsProcessed(bs.iterations());
    }
    log_set_sink(old_sink);
}
BENCHMARK(BM_xhg_ke_ae)->Unit(benchmark::kMillisecond);

} // namespace
