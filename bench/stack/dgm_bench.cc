/*
 * Measures how fast a dgm_pipe cuts a byte stream back into messages. The feeder stands below the
 * pipe and only keeps the callback through which the benchmark pushes bytes up; the counter stands
 * above and counts the messages that come out. The stream is built before timing starts.
 */
#include <benchmark/benchmark.h>

#include "stack/io_dgm_pipe.h"

namespace {

struct feeder : io_pipe {
    io_pipe_cb* cb = nullptr;
    void open(io_pipe_cb* c) override { cb = c; }
    int32_t write(bytes& d) override { return static_cast<int32_t>(d.size()); }
    void close() override {}
    void pause() override {}
    void resume() override {}
};

struct counter : io_pipe_cb {
    size_t msgs = 0;
    void on_io_ready() override {}
    void on_io_read(bytes& d) override
    {
        ++msgs;
        benchmark::DoNotOptimize(d.data());
    }
    void on_io_close() override {}
    void on_io_error(const char*, int32_t) override {}
};

// Splitting a stream of frames of one size, arriving in the TCP leaf's
// 15000-byte reads, into messages.
void dgm_split(benchmark::State& state)
{
    const size_t size = state.range(0);
    bytes stream;
    // Whole frames only, so each pass ends on a frame boundary and the next starts at a length
    // prefix: size 64 gives 61681 frames of 68 bytes.
    while (stream.size() < (4u << 20)) {
        uint32_t n = static_cast<uint32_t>(size);
        stream += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        stream += bytes(size, 'x');
    }
    feeder lower;
    counter user;
    dgm_pipe* p = dgm_pipe_create(&lower, 524288, false);
    p->open(&user);
    bytes chunk;
    for (auto _ : state) {
        for (size_t off = 0; off < stream.size(); off += 15000) {
            // Refilled for every call, since on_io_read takes a non-const reference; the last
            // piece is shorter.
            chunk.assign(stream, off, 15000);
            lower.cb->on_io_read(chunk);
        }
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["msgs/s"] = benchmark::Counter(double(user.msgs), benchmark::Counter::kIsRate);
    p->close();
}
BENCHMARK(dgm_split)->Arg(64)->Arg(1400)->Arg(65536);

} // namespace
