// Our own AES-CBC and HMAC next to OpenSSL's on tunnel-sized packets, and the
// RSA operations of the login. Every tunnel packet passes through the AES
// and the HMAC, so they bound the engine's throughput; the run ends with the
// ratio of our AES-CBC throughput to OpenSSL's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "crypto/cipher_aes.h"
#include "crypto/cipher_mod_cbc.h"
#include "crypto/digest_hmac.h"
#include "crypto/digest_openssl.h"
#include "crypto/digest_sha0.h"
#include "crypto/random.h"
#include "crypto/rsa.h"

namespace {

// A 1,400-byte payload padded to whole AES blocks, as a tunnel sends it.
constexpr size_t packet = 1400;
constexpr size_t cbc_bytes = 1408;

struct aes_fixture {
    uint8_t key[32], iv[16];
    std::string buf;
    aes_fixture() : buf(cbc_bytes, '\0')
    {
        random_bytes(key, sizeof key);
        random_bytes(iv, sizeof iv);
        random_bytes(buf.data(), buf.size());
    }
};

void own_cbc(benchmark::State& state, const aes_engine& engine, bool enc)
{
    aes_fixture f;
    cbc c(std::make_unique<cipher_key_aes>(&alg_aes, f.key, 32, engine));
    for (auto _ : state) {
        c.iv = f.iv;
        if (enc)
            c.encrypt(f.buf.data(), f.buf.data(), f.buf.size());
        else
            c.decrypt(f.buf.data(), f.buf.data(), f.buf.size());
        benchmark::DoNotOptimize(f.buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(cbc_bytes));
}

void openssl_cbc(benchmark::State& state, bool enc)
{
    aes_fixture f;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, cipher, nullptr, f.key, f.iv, enc);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    for (auto _ : state) {
        // A fresh IV per packet, as the tunnel does.
        EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, f.iv, enc);
        EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(f.buf.data()), &n,
                         reinterpret_cast<const unsigned char*>(f.buf.data()), int(f.buf.size()));
        benchmark::DoNotOptimize(f.buf.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(cbc_bytes));
}

void aes256_cbc_encrypt_own(benchmark::State& s) { own_cbc(s, aes_engine_best(), true); }
void aes256_cbc_encrypt_openssl(benchmark::State& s) { openssl_cbc(s, true); }
void aes256_cbc_decrypt_own(benchmark::State& s) { own_cbc(s, aes_engine_best(), false); }
void aes256_cbc_decrypt_openssl(benchmark::State& s) { openssl_cbc(s, false); }
// What a processor without AES instructions runs (the vector-permute engine
// on x86-64), and the byte loop that remains the last fallback.
void aes256_cbc_encrypt_own_portable(benchmark::State& s)
{
    own_cbc(s, aes_engine_best_without_aes_instructions(), true);
}
void aes256_cbc_decrypt_own_portable(benchmark::State& s)
{
    own_cbc(s, aes_engine_best_without_aes_instructions(), false);
}
void aes256_cbc_encrypt_own_byte_loop(benchmark::State& s) { own_cbc(s, aes_engine_portable, true); }
void aes256_cbc_decrypt_own_byte_loop(benchmark::State& s) { own_cbc(s, aes_engine_portable, false); }
BENCHMARK(aes256_cbc_encrypt_own);
BENCHMARK(aes256_cbc_encrypt_openssl);
BENCHMARK(aes256_cbc_decrypt_own);
BENCHMARK(aes256_cbc_decrypt_openssl);
BENCHMARK(aes256_cbc_encrypt_own_portable);
BENCHMARK(aes256_cbc_decrypt_own_portable);
BENCHMARK(aes256_cbc_encrypt_own_byte_loop);
BENCHMARK(aes256_cbc_decrypt_own_byte_loop);

void own_hmac(benchmark::State& state, const digest_alg* inner, uint64_t hlen)
{
    uint8_t key[32], out[32];
    random_bytes(key, sizeof key);
    std::string msg(packet, 'x');
    digest_alg_hmac mac(inner, key, inner == &alg_sha0 ? 20 : 32, hlen);
    for (auto _ : state) {
        auto ctx = mac.create();
        ctx->update(msg.data(), msg.size());
        ctx->final(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packet));
}

void openssl_hmac(benchmark::State& state, const char* digest)
{
    uint8_t key[32], out[32];
    random_bytes(key, sizeof key);
    std::string msg(packet, 'x');
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
                           OSSL_PARAM_construct_end()};
    EVP_MAC_init(ctx, key, sizeof key, params);
    size_t n = 0;
    for (auto _ : state) {
        EVP_MAC_init(ctx, nullptr, 0, nullptr);
        EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
        EVP_MAC_final(ctx, out, &n, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packet));
}

// The bare SHA-0 compression per engine, next to OpenSSL's SHA-1, which has
// the same rounds.
void sha0_engine_bench(benchmark::State& state, const sha0_engine& engine)
{
    std::string msg(packet, 'x');
    uint8_t out[20];
    for (auto _ : state) {
        digest_ctx_sha0 ctx(&alg_sha0, engine);
        ctx.update(msg.data(), msg.size());
        ctx.final(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packet));
}

void sha1_openssl(benchmark::State& state)
{
    std::string msg(packet, 'x');
    unsigned char out[20];
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    for (auto _ : state) {
        EVP_Digest(msg.data(), msg.size(), out, nullptr, md, nullptr);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_free(md);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packet));
}

void sha0_own(benchmark::State& s) { sha0_engine_bench(s, sha0_engine_best()); }
void sha0_own_portable(benchmark::State& s) { sha0_engine_bench(s, sha0_engine_portable); }
BENCHMARK(sha0_own);
BENCHMARK(sha0_own_portable);
BENCHMARK(sha1_openssl);

void hmac_sha0_own(benchmark::State& s) { own_hmac(s, &alg_sha0, 12); }
void hmac_sha256_own(benchmark::State& s) { own_hmac(s, &alg_sha256, 32); }
void hmac_sha1_openssl(benchmark::State& s) { openssl_hmac(s, "SHA1"); }
void hmac_sha256_openssl(benchmark::State& s) { openssl_hmac(s, "SHA256"); }
BENCHMARK(hmac_sha0_own);
BENCHMARK(hmac_sha1_openssl);
BENCHMARK(hmac_sha256_own);
BENCHMARK(hmac_sha256_openssl);

// The login signs the handshake digest with the client's key and checks the
// server's proof with the server's public key.
struct rsa_fixture {
    rsa_pubkey pub;
    rsa_privkey priv;
    bytes digest = bytes(32, '\x5a');
    bytes sig;
    rsa_fixture()
    {
        rsa_generate_key(2048, pub, priv);
        rsa_sign(priv, digest, sig);
    }
};

const rsa_fixture& rsa_key()
{
    static const rsa_fixture f;
    return f;
}

void rsa2048_sign(benchmark::State& state)
{
    auto& f = rsa_key();
    bytes sig;
    for (auto _ : state)
        benchmark::DoNotOptimize(rsa_sign(f.priv, f.digest, sig));
}

void rsa2048_verify(benchmark::State& state)
{
    auto& f = rsa_key();
    for (auto _ : state)
        benchmark::DoNotOptimize(rsa_verify(f.pub, f.sig, f.digest));
}
BENCHMARK(rsa2048_sign);
BENCHMARK(rsa2048_verify);

// Keeps the console output and remembers each benchmark's CPU time.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (auto& r : runs)
            if (!r.error_occurred)
                cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    std::map<std::string, double> cpu;
};

void print_ratio(const ratio_reporter& rep, const std::string& own, const std::string& theirs)
{
    auto a = rep.cpu.find(own), b = rep.cpu.find(theirs);
    if (a == rep.cpu.end() || b == rep.cpu.end())
        return;
    printf("%s / %s throughput: %.2fx\n", own.c_str(), theirs.c_str(), b->second / a->second);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ratio_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    printf("aes engine: %s (without AES instructions: %s), sha-0 engine: %s\n", aes_engine_best().name,
           aes_engine_best_without_aes_instructions().name, sha0_engine_best().name);
    print_ratio(rep, "aes256_cbc_encrypt_own", "aes256_cbc_encrypt_openssl");
    print_ratio(rep, "aes256_cbc_decrypt_own", "aes256_cbc_decrypt_openssl");
    print_ratio(rep, "hmac_sha256_own", "hmac_sha256_openssl");
    benchmark::Shutdown();
    return 0;
}
