// The adapter listing that the virtual LAN runs on the loop thread, over 50
// links: 24 veth pairs and two product TAPs with their device records.
// Needs root: the program moves itself into a network namespace of its own
// (gone when it ends) and keeps its registry in a temporary root.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/log.h"
#include "netdev/device_record.h"
#include "netdev/netdev_list.h"
#include "platform/run_command.h"

namespace {

bool ip(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    int code = -1;
    return run_command(argv, 5000, &code) && code == 0;
}

// The namespace and its links, made once for the whole run.
bool set_up()
{
    static int done = 0;
    if (done)
        return done > 0;
    done = -1;
    char dir[] = "/tmp/netdev-bench-XXXXXX";
    if (geteuid() != 0 || !mkdtemp(dir) || unshare(CLONE_NEWNET) != 0)
        return false;
    setenv("TARNELL_ROOT", dir, 1);
    std::atexit([] { std::filesystem::remove_all(getenv("TARNELL_ROOT")); });
    for (int i = 0; i < 24; ++i) {
        std::string n = std::to_string(i);
        if (!ip({"link", "add", "va" + n, "type", "veth", "peer", "name", "vb" + n}))
            return false;
    }
    for (const char* tap : {"tnl0", "tnl1"}) {
        netdev_device d;
        if (!ip({"tuntap", "add", "mode", "tap", "name", tap}) || !netdev_device_new(tap, d))
            return false;
    }
    done = 1;
    return true;
}

void list_50_links(benchmark::State& state)
{
    if (!set_up()) {
        state.SkipWithError("needs root and the ip command");
        return;
    }
    // The listing logs a line per call; the sink is not what is measured.
    log_set_sink(nullptr);
    std::vector<netdev_rec> all;
    for (auto _ : state) {
        list_netdev_win32(all);
        benchmark::DoNotOptimize(all.data());
    }
    log_set_sink(log_sink_stdout);
    if (all.size() != 50)
        state.SkipWithError("not 50 adapters listed");
}
BENCHMARK(list_50_links)->Unit(benchmark::kMicrosecond);

} // namespace
