// A long chat on Qt's offscreen platform: appending one live line to a
// peer's history that holds 5,000 of them (goal: within 1 ms), and
// re-colouring all their 10,000 runs after a change of the chat colours
// (goal: within 100 ms).

#include "client2/ui/win32/chat/dialog_chat_peer.h"

#include "bench_app.h"
#include "null_link.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "client2/ui/model/ipc_peer.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"

namespace {

// A shown peer window with `lines` live lines of ordinary chat length.
struct chat_setup {
    win32_config cfg;
    win32_state sta;
    null_link link;
    ui u{cfg, sta, link};
    std::unique_ptr<CDialogChatPeer> w;

    explicit chat_setup(int lines)
    {
        ensure_app();
        w = std::make_unique<CDialogChatPeer>(u, cfg, "111-222-333", nullptr);
        w->OnInitDialog();
        w->show();
        for (int i = 0; i < lines; ++i)
            w->AddMessage(line(i), i % 3 ? CHAT_received : CHAT_own, 1700000000 + uint32_t(i), false);
        QApplication::processEvents();
    }

    static std::string line(int i)
    {
        return "message number " + std::to_string(i) + ", a sentence of ordinary length with a word or two more";
    }
};

void BM_append_live_line(benchmark::State& state)
{
    chat_setup s(5000);
    int i = 5000;
    for (auto _ : state) {
        s.w->AddMessage(chat_setup::line(i), CHAT_received, 1700000000 + uint32_t(i), false);
        ++i;
    }
    state.counters["lines"] = double(i);
}
BENCHMARK(BM_append_live_line)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void BM_apply_colors_5000_lines(benchmark::State& state)
{
    chat_setup s(5000);
    uint32_t c = 0;
    for (auto _ : state) {
        s.cfg.colors.log_peer2 = (c++ & 1) ? 0x08A408 : 0x0000FF;
        s.w->ApplyColors();
    }
    state.counters["runs"] = double(s.w->runs().size());
}
BENCHMARK(BM_apply_colors_5000_lines)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
