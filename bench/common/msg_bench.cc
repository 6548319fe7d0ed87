#include <benchmark/benchmark.h>

#include "common/msg.h"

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
