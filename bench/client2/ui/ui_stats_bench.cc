// The user interface's side of one statistics pass: the engine's
// ev_peer_stats pieces for 1,000 peers with 4 links each (rings of 300
// buckets, Tun.StatsCount's default) through the handler with one
// listener, then the round-trip time, speeds and losses of every best link
// as a label refresh computes them. Beside it: rendering 1,000 labels, and
// loading and saving the settings with 5,000 per-peer entries.

#include "client2/ui/model/lbl_template.h"
#include "stats_pass.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_stats.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"
#include "platform/file.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using bench_stats::link_count;
using bench_stats::peer_count;
using bench_stats::peer_id;
using bench_stats::stats_pass;

// The model is exercised here without a socket: null_link satisfies the interface that ui needs
// and discards whatever is sent. The model fixture is filled once per benchmark, before the timed
// loop, with peers, their links and one shared network. The statistics benchmark feeds encoded
// pieces to the handler and then recalculates each peer's figures, while the label benchmark
// renders text from the same kind of model. The settings benchmark uses neither and works on real
// files in a temporary folder.
class null_link final : public ipc_peer {
public:
    void on_io_ready() override {}
    void on_io_read(bytes&) override {}
    void on_io_close() override {}
    void on_io_error(const char*, int32_t) override {}
    void attach(io_pipe*) override {}
    void detach() override {}
    void send(const bytes&) override {}
    void close() override {}
};

struct counting_listener : ui_cb {
    size_t calls = 0;
    void on_peer_stats(win32_peer*) override { ++calls; }
};

// The ui is built from cfg, sta and link, so it has to be declared after them.
struct model {
    win32_config cfg;
    win32_state sta;
    null_link link;
    ui u{cfg, sta, link};
    win32_network net;

    model()
    {
        net.id = "net";
        net.online = 1;
        for (int i = 0; i < peer_count; i++) {
            auto p = std::make_unique<win32_peer>();
            p->id = peer_id(i);
            p->nickname = "peer " + std::to_string(i);
            p->vip4_addr = 0x0A000000u + uint32_t(i);
            for (int j = 0; j < link_count; j++) {
                auto l = std::make_unique<peer_link>();
                l->id = uint32_t(j + 1);
                // Odd indexes become relays, so links 1 and 3 are direct and links 2 and 4 are
                // relayed.
                l->kind = uint8_t(j % 2 ? LINK_T_relay : LINK_T_direct);
                l->remote_id = uint32_t(j);
                p->tunnel.links.push_back(std::move(l));
            }
            auto m = std::make_unique<win32_member>();
            m->online = 1;
            m->n = &net;
            m->p = p.get();
            // The peer keeps only a raw pointer; the network's map owns the member. The pointer
            // stays valid because moving the unique_ptr does not move the object.
            p->members["net"] = m.get();
            net.members[p->id] = std::move(m);
            // Called once links and membership are in place, and before ownership of the peer
            // passes to the ui.
            p->update_state();
            u.adopt_peer(std::move(p));
        }
    }
};

void BM_ui_stats_pass(benchmark::State& bs)
{
    log_sink_hook old = log_get_sink();
    log_set_sink(nullptr);
    model m;
    counting_listener listener;
    ui_add_cb(m.u, &listener);
    const std::vector<bytes> pieces = stats_pass();
    size_t total = 0;
    for (const bytes& p : pieces)
        total += p.size();
    int64_t sum = 0;
    for (auto _ : bs) {
        for (const bytes& piece : pieces) {
            parser p(piece);
            // Takes off the message type, so the handler starts at the body.
            msg_get_u8(p);
            ui_ipc_on_peer_stats(m.u, p, 1);
        }
        m.u.for_each_peer([&](win32_peer& p) {
            p.tunnel.calc_rtt(m.cfg.stats_win);
            p.tunnel.calc_speed(m.cfg.stats_win);
            p.tunnel.calc_loss(m.cfg.stats_win);
            // Reads through best, so each peer needs a best link by this point. Adding to sum
            // keeps the calculations from being optimized away.
            sum += p.tunnel.best->rtt + p.tunnel.best->speed_in + p.tunnel.best->loss_out;
        });
    }
    benchmark::DoNotOptimize(sum);
    bs.counters["pieces"] = double(pieces.size());
    bs.counters["bytes_per_pass"] = double(total);
    bs.SetBytesProcessed(int64_t(bs.iterations()) * int64_t(total));
    // The listener is a local declared after the model and so is destroyed first; it must be
    // unregistered before that.
    ui_del_cb(m.u, &listener);
    log_set_sink(old);
}
BENCHMARK(BM_ui_stats_pass)->Unit(benchmark::kMillisecond);

void BM_render_labels(benchmark::State& bs)
{
    model m;
    lbl_list conn;
    // The template is parsed once, so the loop times rendering alone. No statistics are fed to
    // this model, so the ping and speed fields are rendered without any received data.
    lbl_parse(conn, "$NICK - $VIP ($PING, $RX_SPEED)");
    size_t n = 0;
    for (auto _ : bs) {
        m.u.for_each_peer([&](win32_peer& p) {
            std::string text = lbl_render(conn, &p, m.cfg.stats_win);
            n += text.size();
        });
    }
    benchmark::DoNotOptimize(n);
    bs.SetItemsProcessed(int64_t(bs.iterations()) * peer_count);
}
BENCHMARK(BM_render_labels)->Unit(benchmark::kMicrosecond);

// Settings with 5,000 per-peer label entries: one save and one load.
void BM_settings_5000_peers(benchmark::State& bs)
{
    log_sink_hook old = log_get_sink();
    log_set_sink(nullptr);
    // A writable array, because mkdtemp replaces the X characters in place; dir then points into
    // it.
    char dir_template[] = "/tmp/tarnell-bench-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) {
        bs.SkipWithError("mkdtemp failed");
        return;
    }
    win32_config cfg;
    cfg.folder = dir;
    cfg.load();
    for (int i = 0; i < 5000; i++) {
        auto c = std::make_unique<win32_peer_cfg>();
        c->label_type = 3;
        c->label_conn = "$NICK - $VIP";
        c->label_disc = "$NICK [" + std::to_string(i) + "]";
        cfg.peer_cfgs[peer_id(i)] = std::move(c);
    }
    for (auto _ : bs) {
        cfg.save(true);
        // A new object each time, so that the load starts without entries. The timing covers the
        // save, the load and the destruction of what was loaded.
        win32_config again;
        again.folder = dir;
        again.load();
        benchmark::DoNotOptimize(again.peer_cfgs.size());
    }
    // rmdir removes only an empty folder, so the files go first. A name that does not exist just
    // makes unlink fail, which is ignored.
    for (const char* name : {"t2-ui.cfg", "t2-ui.cfg.bak", "t2-ui-peers.cfg"})
        unlink((std::string(dir) + "/" + name).c_str());
    rmdir(dir);
    log_set_sink(old);
}
BENCHMARK(BM_settings_5000_peers)->Unit(benchmark::kMillisecond);

} // namespace
