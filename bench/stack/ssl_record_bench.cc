#include <benchmark/benchmark.h>

#include "stack/ssl_cipher_state.h"
#include "stack/ssl_messages.h"

#include <string>

// Record protection of the own TLS pipe on 16 KiB writes: MAC, pad and
// encrypt in place, and the reverse. Each iteration protects a fresh copy,
// as the pipe does with every write.

namespace {

std::unique_ptr<ssl_cipher_state> make_state()
{
    return ssl_cipher_state::create(std::string(20, '\x01'), std::string(32, '\x02'), std::string(16, '\x03'));
}

bytes plain_record(size_t n)
{
    bytes r(5 + n, 'd');
    ssl_put_record_header(reinterpret_cast<uint8_t*>(r.data()), SSL_ct_application_data, n);
    return r;
}

void ssl_record_protect(benchmark::State& state)
{
    auto tx = make_state();
    const size_t n = size_t(state.range(0));
    bytes rec;
    rec.reserve(5 + n + ssl_max_overhead);
    for (auto _ : state) {
        rec.assign(5 + n, 'd');
        ssl_put_record_header(reinterpret_cast<uint8_t*>(rec.data()), SSL_ct_application_data, n);
        tls_encrypt(tx.get(), rec, 0);
        benchmark::DoNotOptimize(rec.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(ssl_record_protect)->Arg(16384);

void ssl_record_unprotect(benchmark::State& state)
{
    // A run of protected records, made up front, opened in order.
    const size_t n = size_t(state.range(0));
    const size_t count = 256;
    auto tx = make_state();
    std::vector<bytes> recs;
    for (size_t i = 0; i < count; i++) {
        bytes r = plain_record(n);
        tls_encrypt(tx.get(), r, 0);
        recs.push_back(r);
    }
    auto rx = make_state();
    bytes rec;
    size_t i = 0;
    for (auto _ : state) {
        if (i == count) {
            state.PauseTiming();
            rx = make_state();
            i = 0;
            state.ResumeTiming();
        }
        rec = recs[i++];
        size_t len = rec.size() - 5;
        if (tls_decrypt(rx.get(), reinterpret_cast<uint8_t*>(rec.data()), len) != 0)
            state.SkipWithError("record did not open");
        benchmark::DoNotOptimize(rec.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(ssl_record_unprotect)->Arg(16384);

} // namespace
