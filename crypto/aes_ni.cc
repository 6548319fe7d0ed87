#include "crypto/aes_core.h"

#include "crypto/aes_lanes.h"
#include "crypto/cpu_x86.h"

// The AES instructions of x86 processors. Each function carries its own
// target attribute, so the rest of the program is built for the baseline
// processor and these run only after the CPUID check below.

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define AES_TARGET __attribute__((target("aes,sse2")))

namespace {

AES_TARGET inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

AES_TARGET inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

template <int R>
AES_TARGET inline __m128i encrypt1(const __m128i* k, __m128i x)
{
    x = _mm_xor_si128(x, k[0]);
#pragma GCC unroll 16
    for (int r = 1; r < R; ++r)
        x = _mm_aesenc_si128(x, k[r]);
    return _mm_aesenclast_si128(x, k[R]);
}

template <int R>
AES_TARGET void encrypt_block_r(const aes_schedule& ks, const uint8_t* in, uint8_t* out)
{
    const __m128i* k = reinterpret_cast<const __m128i*>(ks.enc);
    store(out, encrypt1<R>(k, load(in)));
}

template <int R>
AES_TARGET void decrypt_block_r(const aes_schedule& ks, const uint8_t* in, uint8_t* out)
{
    const __m128i* k = reinterpret_cast<const __m128i*>(ks.dec);
    __m128i x = _mm_xor_si128(load(in), k[0]);
#pragma GCC unroll 16
    for (int r = 1; r < R; ++r)
        x = _mm_aesdec_si128(x, k[r]);
    store(out, _mm_aesdeclast_si128(x, k[R]));
}

template <int R>
AES_TARGET void cbc_encrypt_r(const aes_schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv)
{
    __m128i k[R + 1];
#pragma GCC unroll 16
    for (int r = 0; r <= R; ++r)
        k[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(ks.enc) + r);
    __m128i c = load(iv);
    // Each block waits for the previous one; folding the first round key
    // into the plaintext takes one XOR off that chain.
    for (; blocks; --blocks, in += 16, out += 16) {
        c = _mm_xor_si128(c, _mm_xor_si128(load(in), k[0]));
#pragma GCC unroll 16
        for (int r = 1; r < R; ++r)
            c = _mm_aesenc_si128(c, k[r]);
        c = _mm_aesenclast_si128(c, k[R]);
        store(out, c);
    }
}

// Decrypts N independent blocks side by side, so the instruction latency of
// one block hides behind the others, then chains them. All N ciphertext
// blocks are read before any plaintext is written, which makes in-place
// work safe; the last one is returned as the next chaining value.
template <int R, int N>
AES_TARGET inline __m128i cbc_decrypt_n(const __m128i* k, const uint8_t* in, uint8_t* out, __m128i prev)
{
    __m128i c[N], x[N];
#pragma GCC unroll 16
    for (int i = 0; i < N; ++i) {
        c[i] = load(in + 16 * i);
        x[i] = _mm_xor_si128(c[i], k[0]);
    }
#pragma GCC unroll 16
    for (int r = 1; r < R; ++r) {
        __m128i kr = k[r];
#pragma GCC unroll 16
        for (int i = 0; i < N; ++i)
            x[i] = _mm_aesdec_si128(x[i], kr);
    }
#pragma GCC unroll 16
    for (int i = 0; i < N; ++i)
        x[i] = _mm_aesdeclast_si128(x[i], k[R]);
    store(out, _mm_xor_si128(x[0], prev));
#pragma GCC unroll 16
    for (int i = 1; i < N; ++i)
        store(out + 16 * i, _mm_xor_si128(x[i], c[i - 1]));
    return c[N - 1];
}

template <int R>
AES_TARGET void cbc_decrypt_r(const aes_schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv)
{
    const __m128i* k = reinterpret_cast<const __m128i*>(ks.dec);
    __m128i prev = load(iv);
    for (; blocks >= 8; blocks -= 8, in += 128, out += 128)
        prev = cbc_decrypt_n<R, 8>(k, in, out, prev);
    if (blocks >= 4) {
        prev = cbc_decrypt_n<R, 4>(k, in, out, prev);
        blocks -= 4, in += 64, out += 64;
    }
    for (; blocks; --blocks, in += 16, out += 16)
        prev = cbc_decrypt_n<R, 1>(k, in, out, prev);
}

// One entry per key length; the round count is a template argument so the
// round loops unroll and the key stays in registers.
template <void (*F10)(const aes_schedule&, const uint8_t*, uint8_t*),
          void (*F12)(const aes_schedule&, const uint8_t*, uint8_t*),
          void (*F14)(const aes_schedule&, const uint8_t*, uint8_t*)>
void by_rounds(const aes_schedule& ks, const uint8_t* in, uint8_t* out)
{
    switch (ks.rounds) {
    case 10: return F10(ks, in, out);
    case 12: return F12(ks, in, out);
    default: return F14(ks, in, out);
    }
}

// One CBC chain per register, each lane with its own keys. The AES unit
// takes a new instruction every cycle or two but gives its result only
// several cycles later, so eight chains keep it busy where one leaves it
// waiting.
template <int G>
AES_TARGET void lanes_g(aes_lanes& l, int active, size_t steps, int rounds)
{
    const __m128i* k = reinterpret_cast<const __m128i*>(l.keys);
    constexpr int row = aes_lanes::max;
    __m128i c[G];
    const uint8_t* in[G];
    uint8_t* out[G];
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
        c[g] = load(l.chain[g]);
        in[g] = l.lane[g].in;
        out[g] = l.lane[g].out;
    }
    for (size_t s = 0; s < steps; ++s) {
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g)
            c[g] = _mm_xor_si128(c[g], _mm_xor_si128(load(in[g] + 16 * s), k[g]));
        for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g)
                c[g] = _mm_aesenc_si128(c[g], k[r * row + g]);
        }
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            c[g] = _mm_aesenclast_si128(c[g], k[rounds * row + g]);
            store(out[g] + 16 * s, c[g]);
        }
    }
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
        store(l.chain[g], c[g]);
        l.lane[g].in += 16 * steps;
        l.lane[g].out += 16 * steps;
    }
}

constexpr int width = 8;

void lanes(aes_lanes& l, int active, size_t steps, int rounds)
{
    switch (active) {
    case 1: return lanes_g<1>(l, active, steps, rounds);
    case 2: return lanes_g<2>(l, active, steps, rounds);
    case 3: return lanes_g<3>(l, active, steps, rounds);
    case 4: return lanes_g<4>(l, active, steps, rounds);
    case 5: return lanes_g<5>(l, active, steps, rounds);
    case 6: return lanes_g<6>(l, active, steps, rounds);
    case 7: return lanes_g<7>(l, active, steps, rounds);
    default: return lanes_g<8>(l, active, steps, rounds);
    }
}

const aes_engine ni = {
    "aes-ni",
    by_rounds<encrypt_block_r<10>, encrypt_block_r<12>, encrypt_block_r<14>>,
    by_rounds<decrypt_block_r<10>, decrypt_block_r<12>, decrypt_block_r<14>>,
    aes_cbc_by_rounds<cbc_encrypt_r<10>, cbc_encrypt_r<12>, cbc_encrypt_r<14>>,
    aes_cbc_by_rounds<cbc_decrypt_r<10>, cbc_decrypt_r<12>, cbc_decrypt_r<14>>,
    lanes,
    width,
};

} // namespace

const aes_engine* aes_engine_ni()
{
    return cpu_x86_features().aes ? &ni : nullptr;
}

#else

const aes_engine* aes_engine_ni()
{
    return nullptr;
}

#endif
