// The main window's tree on Qt's offscreen platform. Goals: applying the
// changes of 1,000 members (and their peers) added across 10 networks, plus
// the tree's next paint, within one 16 ms frame; one blink pass over 1,000
// members within 1 ms; re-rendering the labels of 1,000 peers whose label
// shows "$PING", as one statistics message causes, within 16 ms; painting a
// 1280 x 800 viewport of rows within 4 ms; renaming a peer that is a member
// of 10 networks.

#include "client2/ui/model/lbl_template.h"
#include "client2/ui/model/peer_cfg.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "client2/ui/win32/main_window/dialog_main.h"
#include "support/main_window_fixture.h"

#include "bench_app.h"
#include "tree_messages.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "client2/shared/ipc_types.h"

namespace {

struct tree_setup {
    std::unique_ptr<main_window_fixture> w;

    explicit tree_setup(const char* label = "$NICK")
    {
        ensure_app();
        w = std::make_unique<main_window_fixture>();
        w->f.sta.state = STATE_online;
        w->f.cfg.label_defaults.label_type = 3;
        w->f.cfg.label_defaults.label_conn = label;
        w->f.cfg.label_defaults.label_disc = label;
        w->f.cfg.label_defaults.compile_labels();
        w->main.resize(1280, 860);
        w->main.show();
        QApplication::processEvents();
    }
    void dispatch(const bytes& m) { ui_ipc_dispatch(w->f.u, m); }
    void batch(bool open) { dispatch(batch_msg(open)); }
    void peer(const std::string& id, const std::string& nick) { dispatch(tree_peer_msg(id, nick)); }
    void member(const std::string& net, const std::string& peer) { dispatch(member_msg(net, peer)); }
    static std::string peer_id(int i) { return tree_peer_id(i); }
    // 10 networks, 100 members each, in one batch; the networks expanded.
    void fill(bool flush = true)
    {
        for (const bytes& m : tree_fill_msgs())
            dispatch(m);
        if (flush)
            batch(false);
    }
    void expand_all()
    {
        CxTreeCtrl& t = *w->main.tree();
        for (tree_item i = t.GetRootItem(); i; i = t.GetNextSiblingItem(i))
            t.Expand(i, tree_expand::expand);
    }
};

void BM_apply_1000_members_and_paint(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<tree_setup>();
        s->fill(false);
        state.ResumeTiming();
        s->batch(false);
        s->w->main.tree()->viewport()->repaint();
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_apply_1000_members_and_paint)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_blink_pass_1000_members(benchmark::State& state)
{
    tree_setup s;
    s.fill();
    s.expand_all();
    s.w->f.u.for_each_peer([](win32_peer& p) { p.state = 4; });
    for (auto _ : state)
        s.w->main.OnTimer(TIMER_blink);
}
BENCHMARK(BM_blink_pass_1000_members)->Unit(benchmark::kMicrosecond);

void BM_refresh_1000_ping_labels(benchmark::State& state)
{
    tree_setup s("$NICK $PING");
    s.fill();
    for (auto _ : state)
        s.w->f.u.for_each_peer([&](win32_peer& p) { s.w->main.RefreshPeerLabel(&p, LBL_stats, false); });
}
BENCHMARK(BM_refresh_1000_ping_labels)->Unit(benchmark::kMillisecond);

void BM_paint_full_viewport(benchmark::State& state)
{
    tree_setup s;
    s.fill();
    s.expand_all();
    QWidget* vp = s.w->main.tree()->viewport();
    s.w->main.tree()->resize(1280, 800);
    for (auto _ : state)
        vp->repaint();
    state.counters["width"] = vp->width();
    state.counters["height"] = vp->height();
}
BENCHMARK(BM_paint_full_viewport)->Unit(benchmark::kMillisecond);

void BM_rename_peer_in_10_networks(benchmark::State& state)
{
    tree_setup s;
    s.fill();
    for (int n = 0; n < 10; ++n)
        s.member("net" + std::to_string(n), tree_setup::peer_id(5));
    bool flip = false;
    for (auto _ : state) {
        s.peer(tree_setup::peer_id(5), flip ? "zz renamed" : "aa renamed");
        flip = !flip;
    }
}
BENCHMARK(BM_rename_peer_in_10_networks)->Unit(benchmark::kMicrosecond);

} // namespace
