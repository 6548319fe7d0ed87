// The peer window's refresh at each statistics event of its peer, on Qt's
// offscreen platform: UpdateStats of an open window for a peer with 8
// links, with its tunnel list open (the page's counters, speed, loss and
// round-trip time, and the list's byte columns), after one ev_peer_stats
// entry has been applied, as each event causes it.

#include "client2/ui/win32/peer_window/dialog_peer.h"
#include "client2/ui/win32/peer_window/dialog_peer_status.h"

#include "bench_app.h"
#include "null_link.h"
#include "../stats_pass.h"

#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "client2/shared/ipc_types.h"
#include "client2/shared/peer_stats.h"
#include "client2/ui/model/ipc_peer.h"
#include "client2/ui/model/peer_cfg.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/main_window/main_window_ops.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"

namespace {

class null_main final : public main_window_ops {
public:
    QWidget* main_window() override { return nullptr; }
    void RefreshPeerLabel(win32_peer*, uint32_t, bool) override {}
    void UpdatePeerItems(win32_peer*) override {}
    void PeerWindowClosed(const std::string&) override {}
    void BringToFront() override {}
};

constexpr int link_count = 8;

// One ev_peer_stats entry for the peer with all its links.
bytes stats_message(const std::string& id)
{
    bytes m(1, char(IPC_ev_peer_stats));
    m += bench_stats::stats_entry(id, link_count);
    return m;
}

void BM_peer_window_update_stats(benchmark::State& state)
{
    ensure_app();
    win32_config cfg;
    win32_state sta;
    null_link link;
    ui u(cfg, sta, link);
    const std::string id = "123456789";
    auto n = std::make_unique<win32_network>();
    n->id = "N1";
    n->online = true;
    win32_network* net = n.get();
    u.adopt_network(std::move(n));
    auto owned = std::make_unique<win32_peer>();
    win32_peer* p = owned.get();
    p->id = id;
    p->nickname = "bob";
    u.adopt_peer(std::move(owned));
    auto m = std::make_unique<win32_member>();
    m->n = net;
    m->p = p;
    m->online = true;
    p->members["N1"] = m.get();
    net->members[id] = std::move(m);
    cfg.peer_cfgs[id] = std::make_unique<win32_peer_cfg>();
    p->cfg = cfg.peer_cfgs[id].get();
    sta.peer_stas[id] = std::make_unique<win32_peer_sta>();
    p->sta = sta.peer_stas[id].get();
    p->pc = ui_peer_pc_get(u, id, true);
    for (int i = 0; i < link_count; ++i) {
        auto l = std::make_unique<peer_link>();
        l->id = uint32_t(i + 1);
        l->kind = 1;
        l->remote_ip4 = 0xC0A80001 + uint32_t(i);
        p->tunnel.links.push_back(std::move(l));
    }
    p->update_state();
    p->tunnel.key_type = 4;

    null_main main;
    CDialogPeer w(u, main, id, false);
    w.Create();
    w.status_page()->ShowTunnelLinks();
    const bytes msg = stats_message(id);
    for (auto _ : state) {
        state.PauseTiming();
        ui_ipc_dispatch(u, msg);
        state.ResumeTiming();
        w.UpdateStats(p);
    }
}
BENCHMARK(BM_peer_window_update_stats)->Unit(benchmark::kMicrosecond);

} // namespace
