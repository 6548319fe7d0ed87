#include <benchmark/benchmark.h>

#include "stack/io_obf_pipe.h"

namespace {

struct sink : io_pipe {
    io_pipe_cb* cb = nullptr;
    void open(io_pipe_cb* c) override { cb = c; }
    int32_t write(bytes& d) override { return static_cast<int32_t>(d.size()); }
    void close() override {}
    void pause() override {}
    void resume() override {}
};

struct user : io_pipe_cb {
    void on_io_ready() override {}
    void on_io_read(bytes& d) override { benchmark::DoNotOptimize(d.data()); }
    void on_io_close() override {}
    void on_io_error(const char*, int32_t) override {}
};

// The keystream over buffers of one size, as the sending side applies it.
void obf_write(benchmark::State& state)
{
    sink lower;
    user u;
    obf_pipe* p = obf_pipe_create(&lower);
    p->open(&u);
    bytes buf(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state)
        p->write(buf);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
    p->close();
}

// The receiving side, on arrivals the size of the TCP leaf's reads, cut off
// the word boundary so the byte-wise edges are included.
void obf_read(benchmark::State& state)
{
    sink lower;
    user u;
    obf_pipe* p = obf_pipe_create(&lower);
    p->open(&u);
    bytes header = "\x7F\x01\x02\x03";
    lower.cb->on_io_read(header);
    bytes buf(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state)
        lower.cb->on_io_read(buf);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
    p->close();
}

} // namespace

BENCHMARK(obf_write)->Arg(72)->Arg(1400)->Arg(15000);
BENCHMARK(obf_read)->Arg(1401)->Arg(14999);
