// The main window fed through the engine's socket, on Qt's offscreen
// platform: the program's own link and worker thread on a Unix socket whose
// other end (a stand-in engine) writes the messages of 1,000 members and
// their peers across 10 networks inside one batch. Timed: from the write
// of the batch's closing message (type 130) to the end of the tree's next
// paint, which the event loop does as it does in the program. Goal: within
// one 16 ms frame. BM_apply_1000_members_and_paint (dialog_main_tree_bench)
// times the same work handed to the dispatcher without the socket.
//
// As in the program, the log goes through the program's hooks to its file
// (here in the benchmark's folder), and the clock starts on a quiet link:
// the requests that the batch's content made the window send have reached
// the engine first.

#include "client2/ui/model/ui.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"

#include "socket_main_window.h"
#include "tree_messages.h"

#include <algorithm>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using bench_clock = std::chrono::steady_clock;

// Notes the end of the window's pass over a change list and the start of
// the tree's first paint after it. The listeners of a change list are
// called in no set order (this one may come before the window), so the
// pass has ended at the first event that the event loop delivers after the
// broadcast: a notice that this one posts, or the paint if that comes
// first.
class paint_probe final : public QObject, public ui_cb {
public:
    bool changed = false;
    bool applied = false;
    bool painted = false;
    bench_clock::time_point applied_at;
    bench_clock::time_point paint_at;
    void reset() { changed = applied = painted = false; }
    void on_model_changed(const std::vector<model_change>& list) override
    {
        if (list.empty() || changed)
            return;
        changed = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        note_applied();
        return true;
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (changed && e->type() == QEvent::Paint && !painted) {
            note_applied();
            painted = true;
            paint_at = bench_clock::now();
        }
        return false;
    }

private:
    void note_applied()
    {
        if (!applied)
            applied_at = bench_clock::now();
        applied = true;
    }
};

struct socket_setup : socket_main_window {
    paint_probe probe;

    // False when the link did not become ready.
    bool start()
    {
        cfg.label_defaults.label_type = 3;
        cfg.label_defaults.label_conn = "$NICK";
        cfg.label_defaults.label_disc = "$NICK";
        cfg.label_defaults.compile_labels();
        // After the handshake the stand-in writes nothing of its own, so
        // the benchmark's writes never interleave with one of its answers.
        if (!socket_main_window::start({}, &probe, [] { return true; }))
            return false;
        main->resize(1280, 860);
        main->show();
        main->tree()->viewport()->installEventFilter(&probe);
        QApplication::processEvents();
        return true;
    }
    ~socket_setup() { ui_del_cb(u, &probe); }

    // Requests of one type that reached the engine.
    size_t received(uint8_t type)
    {
        const std::vector<bytes> r = engine.received();
        return size_t(
            std::count_if(r.begin(), r.end(), [&](const bytes& m) { return !m.empty() && uint8_t(m[0]) == type; }));
    }
    size_t members() const
    {
        size_t n = 0;
        u.for_each_network([&](const win32_network& net) { n += net.members.size(); });
        return n;
    }
};

void BM_socket_1000_members_to_painted_tree(benchmark::State& state)
{
    const std::vector<bytes> fill = tree_fill_msgs();
    const bytes close = batch_msg(false);
    double applied_ms = 0;
    double paint_start_ms = 0;
    for (auto _ : state) {
        auto s = std::make_unique<socket_setup>();
        if (!s->start()) {
            state.SkipWithError("the engine link did not become ready");
            return;
        }
        s->wire.load()->send_burst(fill);
        if (!socket_setup::wait([&] { return s->members() == 1000; })) {
            state.SkipWithError("the members did not arrive");
            return;
        }
        // Each new peer's settings request (sent as its record arrived).
        if (!socket_setup::wait([&] { return s->received(IPC_get_peer_cfg) == 1000; })) {
            state.SkipWithError("the settings requests did not reach the engine");
            return;
        }
        s->probe.reset();
        const auto t0 = bench_clock::now();
        s->wire.load()->send(close);
        if (!socket_setup::wait([&] { return s->probe.painted; })) {
            state.SkipWithError("the tree was not painted");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(bench_clock::now() - t0).count());
        applied_ms += std::chrono::duration<double, std::milli>(s->probe.applied_at - t0).count();
        paint_start_ms += std::chrono::duration<double, std::milli>(s->probe.paint_at - t0).count();
    }
    // Of the time, how much passed until the window's pass over the changes
    // had ended, and until the tree's paint began (between the two the
    // event loop runs what came before the paint's request; after it, the
    // paint).
    state.counters["applied_ms"] = applied_ms / double(state.iterations());
    state.counters["paint_start_ms"] = paint_start_ms / double(state.iterations());
}
BENCHMARK(BM_socket_1000_members_to_painted_tree)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace
