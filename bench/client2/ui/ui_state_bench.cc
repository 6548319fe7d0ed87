// The state files of a large installation: 5,000 per-peer and 1,000
// per-network entries, saved (forced, all three files replaced) and loaded
// back, in a fresh folder under the system's temporary folder.

#include "client2/ui/settings/win32_state.h"
#include "common/log.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

int quiet_sink(const char*, va_list) { return 0; }

// A temporary folder for the length of a benchmark, with the logger quiet:
// a load logs a line for every entry.
struct bench_folder {
    std::string path;
    log_sink_hook old_sink = log_get_sink();
    bench_folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnell-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
        log_set_sink(quiet_sink);
    }
    ~bench_folder()
    {
        log_set_sink(old_sink);
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
};

void fill(win32_state& s)
{
    for (uint32_t i = 0; i < 5000; i++) {
        auto p = std::make_unique<win32_peer_sta>();
        p->chat_left = i;
        p->chat_width = 640;
        s.peer_stas[std::to_string(100000000 + i * 7919)] = std::move(p);
    }
    for (uint32_t i = 0; i < 1000; i++) {
        auto n = std::make_unique<win32_network_sta>();
        n->notice_rev = i;
        s.network_stas[std::to_string(200000000 + i * 104729)] = std::move(n);
    }
}

void bm_ui_state_save(benchmark::State& state)
{
    bench_folder dir;
    win32_state s;
    s.folder = dir.path;
    if (dir.path.empty() || !s.load()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    fill(s);
    for (auto _ : state) {
        if (!s.save(true)) {
            state.SkipWithError("save failed");
            return;
        }
    }
}
BENCHMARK(bm_ui_state_save)->Unit(benchmark::kMillisecond);

void bm_ui_state_load(benchmark::State& state)
{
    bench_folder dir;
    {
        win32_state s;
        s.folder = dir.path;
        if (dir.path.empty() || !s.load()) {
            state.SkipWithError("no temporary folder");
            return;
        }
        fill(s);
        s.save(true);
    }
    for (auto _ : state) {
        win32_state s;
        s.folder = dir.path;
        if (!s.load() || s.peer_stas.size() != 5000 || s.network_stas.size() != 1000) {
            state.SkipWithError("load failed");
            return;
        }
    }
}
BENCHMARK(bm_ui_state_load)->Unit(benchmark::kMillisecond);

} // namespace
