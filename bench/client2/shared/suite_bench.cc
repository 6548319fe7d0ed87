/*
 * Measures how fast two suites protect and unprotect a packet, run through the same templates and
 * keyed alike, with throughput counted in payload bytes only.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "client2/shared/suite_v2.h"
#include "client2/shared/suite_v4.h"

namespace {

// Tunnel-sized packets: 1,400 bytes of payload behind the 8 header bytes.
constexpr size_t payload = 1400;

template <class S>
std::unique_ptr<suite_ctx> keyed()
{
    auto s = std::make_unique<S>();
    s->set_keys(bytes(64, 'k'));
    s->fixed_header = true;
    return s;
}

template <class S>
void suite_protect(benchmark::State& state)
{
    auto s = keyed<S>();
    bytes rec;
    // This is 120 bytes more than the 1,408 assigned in each pass, so a packet that protect
    // lengthens within that room needs no reallocation.
    rec.reserve(payload + 128);
    for (auto _ : state) {
        rec.assign(8 + payload, 'p');
        s->protect(rec);
        benchmark::DoNotOptimize(rec.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload));
}

template <class S>
void suite_unprotect(benchmark::State& state)
{
    auto tx = keyed<S>();
    auto rx = keyed<S>();
    bytes pkt(8 + payload, 'p');
    tx->protect(pkt);
    bytes rec;
    rec.reserve(pkt.size());
    for (auto _ : state) {
        // Unprotecting works in place, so each pass needs a fresh copy of the one packet protected
        // above; the copy is part of the measured time.
        rec.assign(pkt);
        if (!rx->unprotect(rec))
            state.SkipWithError("unprotect failed");
        benchmark::DoNotOptimize(rec.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload));
}

} // namespace

BENCHMARK(suite_protect<suite_v4_ctx>);
BENCHMARK(suite_unprotect<suite_v4_ctx>);
BENCHMARK(suite_protect<suite_v2_ctx>);
BENCHMARK(suite_unprotect<suite_v2_ctx>);
