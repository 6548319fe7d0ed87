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
    for (ipc_peer* c : eng.ipc().clients())
        if (c->id != 3)
            c->state = IPCS_ready;
    // Chosen by id: the set is ordered by address, not by arrival.
    for (ipc_peer* c : eng.ipc().clients())
        if (c->id == 1 && bs.range(0))
            eng.ipc().set_all_stats(c, true);

    std::vector<tunnel*> tunnels;
    uint32_t link_id = 1;
    for (int i = 0; i < 1000; ++i) {
        auto p = ref_ptr<peer>::adopt(new peer);
        p->id = std::to_string(100000000 + i);
        auto* t = new tunnel(1000, 300);
        tunnels.push_back(t);
        stats_seq* seqs[] = {&t->stats.packets_out, &t->stats.wire_out, &t->stats.payload_out,
                             &t->stats.packets_in, &t->stats.wire_in, &t->stats.payload_in};
        for (stats_seq* s : seqs)
            stats_seq_attach(&t->ctrl, s);
        for (int j = 0; j < 4; ++j) {
            auto l = ref_ptr<struct link>::adopt(new struct link);
            l->id = link_id++;
            stats_seq* ls[] = {&l->stats.packets_out, &l->stats.lost_out, &l->stats.wire_out,
                               &l->stats.payload_out, &l->stats.packets_in, &l->stats.lost_in,
                               &l->stats.wire_in, &l->stats.payload_in, &l->stats.rtt};
            for (stats_seq* s : ls)
                stats_seq_attach(&t->ctrl, s);
            t->links.push_back(l);
            eng.tun().link_map()[l->id] = l;
        }
        p->tun[0] = t;
        eng.tun().peers()[p->id] = p;
    }

    size_t sent = 0;
    for (auto _ : bs) {
        for (auto& [id, l] : eng.tun().link_map())
            l->stats_changed = true;
        eng.ipc().ipc_peer_stats();
    }
    for (discard_pipe* pipe : pipes)
        sent += pipe->taken;
    bs.counters["bytes_per_pass"] = benchmark::Counter(double(sent) / double(bs.iterations()));

    eng.tun().link_map().clear();
    for (auto& [id, p] : eng.tun().peers())
        for (ref_ptr<struct link>& l : p->current()->links)
            l.reset();
    eng.tun().peers().clear();
    for (tunnel* t : tunnels)
        delete t;
    while (!eng.ipc().clients().empty())
        (*eng.ipc().clients().begin())->drop();
    for (discard_pipe* pipe : pipes)
        delete pipe;
}

// 0: no client subscribed; 1: the first client subscribed to every peer.
BENCHMARK(BM_stats_pass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
