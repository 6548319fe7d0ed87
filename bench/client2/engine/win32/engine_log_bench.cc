// How many log lines per second the engine's log takes with its file on:
// each line is two writes (prefix and message), each opening, appending to
// and closing the file, plus standard output (sent to /dev/null here).

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "client2/engine/win32/engine_log.h"

namespace {

// Installs the engine's hooks with the file on for one benchmark, with
// standard output going nowhere, and undoes it all afterwards.
class engine_log_on {
public:
    explicit engine_log_on(uint64_t rotate)
    {
        char tmpl[] = "/tmp/tarnell-bench-XXXXXX";
        dir_ = mkdtemp(tmpl) ? tmpl : "/tmp";
        file_ = dir_ + "/t2-engine.log";
        fflush(stdout);
        saved_stdout_ = dup(1);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, 1);
        close(null);
        log_set_lock(log_lock_engine, log_unlock_engine);
        log_set_prefix(log_prefix_engine);
        log_set_sink(log_sink_engine);
        log_sink_engine_configure(true, file_, rotate);
    }
    ~engine_log_on()
    {
        log_sink_engine_configure(false, "", 4 << 20);
        log_set_sink(log_sink_stdout);
        log_set_prefix(nullptr);
        log_set_lock(nullptr, nullptr);
        fflush(stdout);
        dup2(saved_stdout_, 1);
        close(saved_stdout_);
        unlink(file_.c_str());
        unlink((file_ + ".old").c_str());
        rmdir(dir_.c_str());
    }

private:
    std::string dir_, file_;
    int saved_stdout_;
};

void log_lines(benchmark::State& state)
{
    engine_log_on on(static_cast<uint64_t>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        log_printf("ses: peer %d: link up over udp 192.0.2.%d:%d\n", i, i & 255, 40000 + (i & 1023));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

// Arguments: the rotate size. 4 MiB is the default; 4 KiB moves the file
// aside every few hundred lines.
BENCHMARK(log_lines)->Arg(4 << 20)->Arg(4096)->UseRealTime();

void log_lines_from_4_threads(benchmark::State& state)
{
    static engine_log_on* on = nullptr;
    if (state.thread_index() == 0)
        on = new engine_log_on(4 << 20);
    for (auto _ : state)
        log_printf("ses: thread %d line\n", state.thread_index());
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        delete on;
        on = nullptr;
    }
}

BENCHMARK(log_lines_from_4_threads)->Threads(4)->UseRealTime();

} // namespace
