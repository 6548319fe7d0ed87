// The batch interfaces the transport's workers use: AES-CBC over a batch of
// 1,400-byte packets, per engine, beside the one-packet figures of
// crypto_bench.cc. Throughput is per core (one thread).

#include <benchmark/benchmark.h>

#include <vector>

#include "crypto/aes_batch.h"
#include "crypto/random.h"

namespace {

// A 1,400-byte payload padded to whole AES blocks, as a tunnel sends it.
constexpr size_t cbc_bytes = 1408;
constexpr size_t batch = 64;
// A worker's batch comes from a few tunnels, so a few keys.
constexpr size_t keys = 4;

struct batch_fixture {
    std::vector<aes_schedule> ks = std::vector<aes_schedule>(keys);
    std::vector<uint8_t> buf = std::vector<uint8_t>(batch * (cbc_bytes + 16));
    std::vector<aes_cbc_job> jobs = std::vector<aes_cbc_job>(batch);

    explicit batch_fixture(size_t bytes)
    {
        uint8_t key[32];
        for (auto& k : ks) {
            random_bytes(key, sizeof key);
            aes_expand_key(k, key, sizeof key);
        }
        random_bytes(buf.data(), buf.size());
        for (size_t i = 0; i < batch; ++i) {
            uint8_t* p = buf.data() + i * (cbc_bytes + 16);
            // The IV follows the ciphertext, as in a tunnel packet.
            jobs[i] = {&ks[i % keys], p + bytes, p, p, bytes / 16};
        }
    }
};

void cbc_batch(benchmark::State& state, const char* name, bool enc)
{
    const aes_engine* e = aes_engine_named(name);
    if (!e) {
        state.SkipWithError("the processor cannot run this engine");
        return;
    }
    const size_t bytes = size_t(state.range(0));
    batch_fixture f(bytes);
    for (auto _ : state) {
        if (enc)
            aes_cbc_encrypt_batch(f.jobs.data(), batch, *e);
        else
            aes_cbc_decrypt_batch(f.jobs.data(), batch, *e);
        benchmark::DoNotOptimize(f.buf.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * batch));
    state.SetBytesProcessed(int64_t(state.iterations() * batch * bytes));
}

void aes256_cbc_encrypt_batch(benchmark::State& s, const char* name) { cbc_batch(s, name, true); }
void aes256_cbc_decrypt_batch(benchmark::State& s, const char* name) { cbc_batch(s, name, false); }

#define ENGINES(f)                                                         \
    BENCHMARK_CAPTURE(f, vaes_avx512, "vaes-avx512")->Arg(1408)->Arg(64); \
    BENCHMARK_CAPTURE(f, vaes_avx2, "vaes-avx2")->Arg(1408)->Arg(64);     \
    BENCHMARK_CAPTURE(f, aes_ni, "aes-ni")->Arg(1408)->Arg(64);           \
    BENCHMARK_CAPTURE(f, vperm, "vperm")->Arg(1408);                      \
    BENCHMARK_CAPTURE(f, portable, "portable")->Arg(1408)

ENGINES(aes256_cbc_encrypt_batch);
ENGINES(aes256_cbc_decrypt_batch);

} // namespace
