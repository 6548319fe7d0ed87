// The batch interfaces the transport's workers use, per engine, beside the
// one-packet figures of crypto_bench.cc: AES-CBC over a batch of 1,400-byte
// packets, HMAC-SHA-256 over a batch, and the whole seal (CBC, then the MAC
// over header, ciphertext and IV). Throughput is per core (one thread);
// "per_packet" is the time one packet takes.

#include <benchmark/benchmark.h>

#include <vector>

#include "crypto/aes_batch.h"
#include "crypto/random.h"
#include "crypto/seal_batch.h"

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

void count(benchmark::State& state, size_t packets, size_t bytes)
{
    state.SetItemsProcessed(int64_t(state.iterations() * packets));
    state.SetBytesProcessed(int64_t(state.iterations() * packets * bytes));
    state.counters["per_packet"] = benchmark::Counter(double(state.iterations() * packets),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// False, with the benchmark skipped, when the processor lacks the engine.
bool runnable(benchmark::State& state, const void* engine)
{
    if (!engine)
        state.SkipWithError("the processor cannot run this engine");
    return engine != nullptr;
}

void cbc_batch(benchmark::State& state, const char* name, bool enc)
{
    const aes_engine* e = aes_engine_named(name);
    if (!runnable(state, e))
        return;
    const size_t bytes = size_t(state.range(0));
    batch_fixture f(bytes);
    for (auto _ : state) {
        if (enc)
            aes_cbc_encrypt_batch(f.jobs.data(), batch, *e);
        else
            aes_cbc_decrypt_batch(f.jobs.data(), batch, *e);
        benchmark::DoNotOptimize(f.buf.data());
    }
    count(state, batch, bytes);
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

// A tunnel packet: 6 header bytes, a 1,400-byte payload padded to 1,408,
// the 16-byte IV; the MAC covers all of it.
constexpr size_t header = 6;
constexpr size_t mac_bytes = header + cbc_bytes + 16;

struct seal_fixture {
    batch_fixture cbc{cbc_bytes};
    std::vector<hmac_sha256_key> mac_keys = std::vector<hmac_sha256_key>(keys);
    std::vector<uint8_t> wire = std::vector<uint8_t>(batch * (mac_bytes + 32));
    std::vector<seal_job> jobs = std::vector<seal_job>(batch);

    seal_fixture()
    {
        uint8_t key[32];
        for (auto& k : mac_keys) {
            random_bytes(key, sizeof key);
            k.set(key, sizeof key);
        }
        random_bytes(wire.data(), wire.size());
        for (size_t i = 0; i < batch; ++i) {
            uint8_t* p = wire.data() + i * (mac_bytes + 32);
            uint8_t* text = p + header;
            jobs[i] = {{&cbc.ks[i % keys], text + cbc_bytes, text, text, cbc_bytes / 16},
                       {&mac_keys[i % keys], p, mac_bytes, p + mac_bytes, 32}};
        }
    }
};

void hmac_sha256_batch(benchmark::State& state, const char* name)
{
    const sha256_engine* e = sha256_engine_named(name);
    if (!runnable(state, e))
        return;
    seal_fixture f;
    std::vector<hmac_sha256_job> jobs;
    for (auto& j : f.jobs)
        jobs.push_back(j.mac);
    jobs.resize(size_t(state.range(0)));
    for (auto _ : state) {
        ::hmac_sha256_batch(jobs.data(), jobs.size(), *e);
        benchmark::DoNotOptimize(f.wire.data());
    }
    count(state, jobs.size(), mac_bytes);
}

void hmac_sha256_one(benchmark::State& state, const char* name)
{
    const sha256_engine* e = sha256_engine_named(name);
    if (!runnable(state, e))
        return;
    seal_fixture f;
    const hmac_sha256_job& j = f.jobs[0].mac;
    for (auto _ : state) {
        hmac_sha256(*j.key, j.data, j.len, j.tag, j.tag_len, *e);
        benchmark::DoNotOptimize(j.tag);
    }
    count(state, 1, mac_bytes);
}

// Args: packets per batch.
BENCHMARK_CAPTURE(hmac_sha256_batch, avx512_x16, "avx512-x16")->Arg(64)->Arg(16)->Arg(8)->Arg(4);
BENCHMARK_CAPTURE(hmac_sha256_batch, sha_ni, "sha-ni")->Arg(64)->Arg(16)->Arg(8)->Arg(4);
BENCHMARK_CAPTURE(hmac_sha256_batch, openssl, "openssl")->Arg(64);
BENCHMARK_CAPTURE(hmac_sha256_one, sha_ni, "sha-ni");
BENCHMARK_CAPTURE(hmac_sha256_one, openssl, "openssl");

// The whole seal of a batch; `batched` false seals one packet after the
// other through the same engines, as the transport does today.
// A null `sha_name` leaves the choice of MAC engine to the seal.
void seal_1400(benchmark::State& state, const char* aes_name, const char* sha_name, bool batched)
{
    const aes_engine* aes = aes_engine_named(aes_name);
    const sha256_engine* sha = sha_name ? sha256_engine_named(sha_name) : &sha256_engine_best();
    if (!runnable(state, aes) || !runnable(state, sha))
        return;
    seal_fixture f;
    for (auto _ : state) {
        if (batched) {
            seal_batch(f.jobs.data(), f.jobs.size(), *aes, sha_name ? sha : nullptr);
        } else {
            for (const seal_job& j : f.jobs) {
                aes->cbc_encrypt(*j.cbc.ks, j.cbc.in, j.cbc.out, j.cbc.blocks, j.cbc.iv);
                hmac_sha256(*j.mac.key, j.mac.data, j.mac.len, j.mac.tag, j.mac.tag_len, *sha);
            }
        }
        benchmark::DoNotOptimize(f.wire.data());
    }
    count(state, batch, 1400);
}

BENCHMARK_CAPTURE(seal_1400, batch_best, aes_engine_best().name, nullptr, true);
BENCHMARK_CAPTURE(seal_1400, batch_vaes_avx512_avx512_x16, "vaes-avx512", "avx512-x16", true);
BENCHMARK_CAPTURE(seal_1400, batch_vaes_avx512_sha_ni, "vaes-avx512", "sha-ni", true);
BENCHMARK_CAPTURE(seal_1400, batch_vaes_avx2_sha_ni, "vaes-avx2", "sha-ni", true);
BENCHMARK_CAPTURE(seal_1400, batch_aes_ni_sha_ni, "aes-ni", "sha-ni", true);
BENCHMARK_CAPTURE(seal_1400, batch_aes_ni_openssl, "aes-ni", "openssl", true);
BENCHMARK_CAPTURE(seal_1400, batch_vperm_openssl, "vperm", "openssl", true);
BENCHMARK_CAPTURE(seal_1400, each_aes_ni_sha_ni, "aes-ni", "sha-ni", false);
BENCHMARK_CAPTURE(seal_1400, each_aes_ni_openssl, "aes-ni", "openssl", false);

} // namespace
