#include <benchmark/benchmark.h>

#include "common/uue.h"

static void base64_encode(benchmark::State& state)
{
    std::string in(state.range(0), '\x5A');
    std::string out(uue_encoded_size(in.size()), '\0');
    for (auto _ : state) {
        uue_encode(in.data(), in.size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(base64_encode)->Arg(48)->Arg(4096);

static void base64_decode(benchmark::State& state)
{
    std::string text = uue_encode(std::string(state.range(0), '\x5A'));
    std::string out(uue_decoded_size(text.data(), text.size()), '\0');
    for (auto _ : state) {
        bool ok = uue_decode(text.data(), text.size(), out.data());
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(base64_decode)->Arg(48)->Arg(4096);
