// The statistics pass that the engine's timer runs every Priv.LinkStats ms:
// 1,000 peers with 4 links each, every link changed since the last pass,
// two ready user interfaces (one of them subscribed to every peer, or
// neither) and one command-line client that is not ready.

#include "client2/engine/engine.h"
#include "client2/engine/win32/engine_host.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "client2/engine/discard_pipe.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

void BM_stats_pass(benchmark::State& bs)
{
    evl loop;
    loop.init();
    win32_config cfg;
    win32_state st(cfg);
    win32_host_services host;
    engine eng(loop, cfg, st, engine_parts{host});

    std::vector<discard_pipe*> pipes;
    for (int i = 0; i < 3; ++i) {
        auto* pipe = new discard_pipe;
        pipe->keep = false;
        pipes.push_back(pipe);
        eng.ipc().ipc_add_client(pipe);
    }
    eng.ipc().for_each_client([](ipc_peer* c) {
        if (c->id != 3)
            c->state = IPCS_ready;
    });
    // Chosen by id: the set is ordered by address, not by arrival.
    if (bs.range(0))
        eng.ipc().set_all_stats(eng.ipc().find_client(1), true);

    uint32_t link_id = 1;
    for (int i = 0; i < 1000; ++i) {
        ref_ptr<peer> p = eng.tun().make_peer(std::to_string(100000000 + i));
        for (int j = 0; j < 4; ++j) {
            ref_ptr<struct link> l = eng.tun().make_link(p->tun);
            l->id = link_id++;
            p->tun.links.push_back(l);
            l->tid = l->id;
            eng.tun().file_link(*l);
        }
        eng.ros().adopt_peer(p);
    }

    size_t sent = 0;
    for (auto _ : bs) {
        eng.ros().for_each_peer([](peer& p) {
            for (auto& l : p.tun.links)
                l->stats_changed = true;
        });
        eng.ipc().ipc_peer_stats();
    }
    for (discard_pipe* pipe : pipes)
        sent += pipe->taken;
    bs.counters["bytes_per_pass"] = benchmark::Counter(double(sent) / double(bs.iterations()));

    eng.ros().clear_peers();
    eng.ipc().drop_clients();
    for (discard_pipe* pipe : pipes)
        delete pipe;
}

// 0: no client subscribed; 1: the first client subscribed to every peer.
BENCHMARK(BM_stats_pass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
