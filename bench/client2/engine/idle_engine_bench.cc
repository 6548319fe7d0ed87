// How often an idle engine wakes: the engine program with no client, no peer
// and no server connection, in a network namespace of its own with a
// temporary root. Its threads' context switches over ten seconds count the
// waits that ended; the figure is wake-ups per second. Needs root (the
// namespace).

#include "support/engine_program.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Voluntary and involuntary context switches of every thread of `pid`.
uint64_t context_switches(pid_t pid)
{
    uint64_t total = 0;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(dir)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stoull(line.substr(line.find(':') + 1));
    }
    return total;
}

void BM_idle_engine_wakeups(benchmark::State& bs)
{
    if (geteuid() != 0) {
        bs.SkipWithError("needs root for the network namespace");
        return;
    }
    temp_dir root;
    std::filesystem::create_directories(root.path() + "/cfg");
    netns ns("idle");
    if (!ns.ok()) {
        bs.SkipWithError("no network namespace");
        return;
    }
    auto eng = engine_program_start(test_paths::tarnell_2, ns, root.path(), root.path() + "/cfg");
    if (!eng->wait_for(engine_running_line)) {
        bs.SkipWithError("the engine did not start");
        return;
    }
    // Let the start's own work (settings, adapter listing) settle first.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    constexpr int seconds = 10;
    double per_second = 0;
    for (auto _ : bs) {
        uint64_t before = context_switches(eng->pid());
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        uint64_t after = context_switches(eng->pid());
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        bs.SetIterationTime(elapsed);
        per_second = double(after - before) / elapsed;
    }
    bs.counters["wakeups_per_s"] = per_second;
}
BENCHMARK(BM_idle_engine_wakeups)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
