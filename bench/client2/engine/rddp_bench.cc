// Reliable-datagram throughput: datagrams per second from one session to
// another joined in memory, at 64 and 1024 bytes, over a clean path and
// over one that loses 5% of the packets and swaps 5% with the next. The
// loop's clock is stepped by the retransmission timeout whenever the path
// runs dry, so lost packets cost no waiting: the figure is the code's own.

#include "client2/engine/transport/rddp.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <random>

namespace {

int64_t bench_ms = 1000;
int64_t bench_sec = 1800000000;

// One side: counts what is delivered and queues what it sends.
struct side final : rddp_cb {
    std::deque<bytes>* out = nullptr;
    uint64_t delivered = 0;
    void on_packet(const uint8_t*, size_t) override { delivered++; }
    void send(const uint8_t* packet, size_t len) override
    {
        out->emplace_back(reinterpret_cast<const char*>(packet), len);
    }
};

struct path {
    std::mt19937 rnd{1};
    int loss_pct = 0;
    int swap_pct = 0;

    // Hands every queued packet to `to`, losing and swapping by seed.
    bool carry(std::deque<bytes>& q, rddp_session& to)
    {
        bool moved = false;
        while (!q.empty()) {
            bytes p = std::move(q.front());
            q.pop_front();
            moved = true;
            if (int(rnd() % 100) < loss_pct)
                continue;
            if (!q.empty() && int(rnd() % 100) < swap_pct) {
                bytes next = std::move(q.front());
                q.pop_front();
                to.on_recv(reinterpret_cast<const uint8_t*>(next.data()), next.size());
            }
            to.on_recv(reinterpret_cast<const uint8_t*>(p.data()), p.size());
        }
        return moved;
    }
};

void rddp_throughput(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    const bool lossy = state.range(1) != 0;
    evl loop(evl_clock{[] { return bench_ms; }, [] { return bench_sec; }});
    loop.init();
    std::deque<bytes> a_to_b, b_to_a;
    side a, b;
    a.out = &a_to_b;
    b.out = &b_to_a;
    const uint32_t timeout = 250;
    rddp_session* sa = new rddp_session(loop, &a, 8, timeout, size_t(1) << 30);
    rddp_session* sb = new rddp_session(loop, &b, 8, timeout, size_t(1) << 30);
    path there, back;
    if (lossy) {
        there.loss_pct = back.loss_pct = 5;
        there.swap_pct = back.swap_pct = 5;
    }
    const bytes datagram(size, 'd');
    const int batch = 256;
    for (auto _ : state) {
        const uint64_t want = b.delivered + batch;
        for (int i = 0; i < batch; i++)
            sa->send(reinterpret_cast<const uint8_t*>(datagram.data()), size, i + 1 == batch);
        while (b.delivered < want || sa->unacked()) {
            bool moved = there.carry(a_to_b, *sb);
            moved = back.carry(b_to_a, *sa) || moved;
            if (!moved) {
                bench_ms += timeout;
                loop.run_once(0);
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
    state.SetBytesProcessed(int64_t(state.iterations()) * batch * int64_t(size));
    sa->close();
    sb->close();
}

BENCHMARK(rddp_throughput)->ArgNames({"bytes", "lossy"})->Args({64, 0})->Args({1024, 0})->Args({64, 1})->Args({1024, 1});

} // namespace
