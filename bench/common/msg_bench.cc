#include <benchmark/benchmark.h>

#include "common/msg.h"

#include <string>
#include <vector>

static void varint_encode(benchmark::State& state)
{
    bytes out;
    for (auto _ : state) {
        out.clear();
        for (uint32_t n = 1; n < (1u << 28); n = n * 3 + 1)
            put_len(out, n);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(varint_encode);

static void varint_decode(benchmark::State& state)
{
    bytes in;
    int count = 0;
    for (uint32_t n = 1; n < (1u << 28); n = n * 3 + 1, ++count)
        put_len(in, n);
    for (auto _ : state) {
        parser p(in);
        uint32_t sum = 0;
        for (int i = 0; i < count; ++i)
            sum += get_len(p);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(varint_decode);

namespace {

// A record shaped like the ones the protocols carry: ids, a name, addresses,
// a version, a short list and a statistics ring.
struct sample_record {
    uint32_t id = 123045006;
    std::string nick = "example member name";
    uint32_t vip = 0x0A000001;
    uint32_t version[4] = {2, 3, 1, 0};
    std::vector<uint32_t> nets = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint32_t> ring = std::vector<uint32_t>(60, 1500);
    uint64_t total = 90000;
};

void record_write(bytes& out, const sample_record& r)
{
    msg_put_u32(out, r.id);
    msg_put_string(out, r.nick);
    msg_put_u32(out, r.vip);
    version4_write(out, r.version);
    msg_write_u32_list(out, r.nets);
    msg_write_u32_list(out, r.ring);
    msg_put_u64(out, r.total);
}

void record_read(parser& p, sample_record& r)
{
    r.id = msg_get_u32(p);
    r.nick = msg_get_string(p);
    r.vip = msg_get_u32(p);
    version4_read(p, r.version);
    msg_read_u32_list(p, r.nets);
    msg_read_u32_list(p, r.ring);
    r.total = msg_get_u64(p);
}

} // namespace

static void record_encode(benchmark::State& state)
{
    sample_record r;
    bytes out;
    for (auto _ : state) {
        out.clear();
        record_write(out, r);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(record_encode);

static void record_decode(benchmark::State& state)
{
    sample_record r;
    bytes in;
    record_write(in, r);
    for (auto _ : state) {
        parser p(in);
        sample_record back;
        record_read(p, back);
        benchmark::DoNotOptimize(back.total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(record_decode);
