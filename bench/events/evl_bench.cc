#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "events/evl.h"
#include "platform/socket.h"

namespace {

struct sink : evl_cb {
    explicit sink(evl& l) : evl_cb(l) {}
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer&) override {}
};

// Re-arming and cancelling among N armed timers spread over every wheel
// level: the cost per operation must not grow with N.
void timer_arm_cancel(benchmark::State& state)
{
    int64_t now = 1000;
    evl loop({[&] { return now; }, [] { return int64_t(0); }});
    loop.init();
    sink owner(loop);
    std::mt19937 rng(1);
    std::vector<std::unique_ptr<evl_timer>> timers;
    for (int i = 0; i < state.range(0); ++i) {
        timers.push_back(std::make_unique<evl_timer>(&owner, 1 + rng() % 50000000));
        loop.timer_set(*timers.back());
    }
    size_t i = 0;
    for (auto _ : state) {
        evl_timer& t = *timers[i];
        loop.timer_cancel(t);
        loop.timer_set(t);
        if (++i == timers.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations() * 2);
    timers.clear();
}
BENCHMARK(timer_arm_cancel)->Arg(1000)->Arg(100000);

// One turn of a loop that watches N sockets with nothing to report.
void idle_turn(benchmark::State& state)
{
    evl loop;
    loop.init();
    sink owner(loop);
    std::vector<int> fds;
    std::vector<std::unique_ptr<evl_sock>> socks;
    for (int i = 0; i < state.range(0) / 2; ++i) {
        int p[2];
        if (sk_pair(p) != 0) {
            state.SkipWithError("socketpair failed");
            break;
        }
        for (int fd : p) {
            fds.push_back(fd);
            socks.push_back(std::make_unique<evl_sock>(&owner, fd));
            socks.back()->interest = EVL_read;
            loop.sock_watch(*socks.back());
        }
    }
    for (auto _ : state)
        loop.run_once(0);
    socks.clear();
    for (int fd : fds)
        sk_close(fd);
}
BENCHMARK(idle_turn)->Arg(10)->Arg(1000);

} // namespace
