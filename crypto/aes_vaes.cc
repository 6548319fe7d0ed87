#include "crypto/aes_core.h"

#include "crypto/aes_lanes.h"
#include "crypto/cpu_x86.h"

// The vector AES instructions (VAES): one instruction runs a round on two
// blocks (AVX2) or four (AVX-512), each 128-bit lane with its own round key.
// A batch puts a different packet's chain in each lane; one packet's
// decryption puts consecutive blocks there. Single blocks and the CBC
// encryption of one packet gain nothing and stay with the aes-ni engine.
// As in aes_ni.cc, each function carries its own target attribute and runs
// only after the CPUID check.

#if defined(__x86_64__)

// GCC 12's AVX-512 intrinsics start many results from a deliberately
// undefined vector (`__Y = __Y`), which its own uninitialized-value checks
// then report wherever they are inlined; the pragma must come before the
// header for those lines to fall under it.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#define VAES_TARGET __attribute__((target("aes,vaes,avx2")))
#define VAES512_TARGET __attribute__((target("aes,vaes,avx2,avx512f")))

namespace {

// Lambdas would not inherit the target attributes, so the small helpers
// are functions of their own.
VAES_TARGET inline __m256i key2(const aes_lanes& l, int round, int lane)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(l.keys[round][lane]));
}

VAES512_TARGET inline __m512i key4(const aes_lanes& l, int round, int lane)
{
    return _mm512_load_si512(l.keys[round][lane]);
}

VAES_TARGET inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

VAES_TARGET inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Blocks 0-2 of `v` moved up one lane, the top block of `prev` below them.
VAES512_TARGET inline __m512i shift_in(__m512i v, __m512i prev) { return _mm512_alignr_epi64(v, prev, 6); }

// Two lanes per register, up to G registers. Lanes past `active` in the
// last register compute on lane 0's input and are not stored.
template <int G>
VAES_TARGET void lanes2_g(aes_lanes& l, int active, size_t steps, int rounds)
{
    constexpr int W = 2;
    __m256i c[G];
    const uint8_t* in[G * W];
    uint8_t* out[G * W];
#pragma GCC unroll 16
    for (int i = 0; i < G * W; ++i) {
        in[i] = l.lane[i < active ? i : 0].in;
        out[i] = l.lane[i].out;
    }
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g)
        c[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(l.chain[g * W]));
    for (size_t s = 0, off = 0; s < steps; ++s, off += 16) {
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            __m256i p = _mm256_castsi128_si256(load(in[g * W] + off));
            p = _mm256_inserti128_si256(p, load(in[g * W + 1] + off), 1);
            c[g] = _mm256_xor_si256(c[g], _mm256_xor_si256(p, key2(l, 0, g * W)));
        }
        for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g)
                c[g] = _mm256_aesenc_epi128(c[g], key2(l, r, g * W));
        }
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            c[g] = _mm256_aesenclast_epi128(c[g], key2(l, rounds, g * W));
            store(out[g * W] + off, _mm256_castsi256_si128(c[g]));
            if (g * W + 1 < active)
                store(out[g * W + 1] + off, _mm256_extracti128_si256(c[g], 1));
        }
    }
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g)
        _mm256_store_si256(reinterpret_cast<__m256i*>(l.chain[g * W]), c[g]);
    for (int i = 0; i < active; ++i) {
        l.lane[i].in += 16 * steps;
        l.lane[i].out += 16 * steps;
    }
}

// Four lanes per register, as above.
template <int G>
VAES512_TARGET void lanes4_g(aes_lanes& l, int active, size_t steps, int rounds)
{
    constexpr int W = 4;
    __m512i c[G];
    const uint8_t* in[G * W];
    uint8_t* out[G * W];
#pragma GCC unroll 32
    for (int i = 0; i < G * W; ++i) {
        in[i] = l.lane[i < active ? i : 0].in;
        out[i] = l.lane[i].out;
    }
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g)
        c[g] = _mm512_load_si512(l.chain[g * W]);
    for (size_t s = 0, off = 0; s < steps; ++s, off += 16) {
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            __m512i p = _mm512_castsi128_si512(load(in[g * W] + off));
            p = _mm512_inserti32x4(p, load(in[g * W + 1] + off), 1);
            p = _mm512_inserti32x4(p, load(in[g * W + 2] + off), 2);
            p = _mm512_inserti32x4(p, load(in[g * W + 3] + off), 3);
            // chain ^ plaintext ^ round key 0 in one instruction
            c[g] = _mm512_ternarylogic_epi64(c[g], p, key4(l, 0, g * W), 0x96);
        }
        for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g)
                c[g] = _mm512_aesenc_epi128(c[g], key4(l, r, g * W));
        }
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            c[g] = _mm512_aesenclast_epi128(c[g], key4(l, rounds, g * W));
            store(out[g * W] + off, _mm512_castsi512_si128(c[g]));
            if (g * W + 1 < active)
                store(out[g * W + 1] + off, _mm512_extracti32x4_epi32(c[g], 1));
            if (g * W + 2 < active)
                store(out[g * W + 2] + off, _mm512_extracti32x4_epi32(c[g], 2));
            if (g * W + 3 < active)
                store(out[g * W + 3] + off, _mm512_extracti32x4_epi32(c[g], 3));
        }
    }
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g)
        _mm512_store_si512(l.chain[g * W], c[g]);
    for (int i = 0; i < active; ++i) {
        l.lane[i].in += 16 * steps;
        l.lane[i].out += 16 * steps;
    }
}

template <void (*K1)(aes_lanes&, int, size_t, int), void (*K2)(aes_lanes&, int, size_t, int),
          void (*K3)(aes_lanes&, int, size_t, int), void (*K4)(aes_lanes&, int, size_t, int),
          void (*K5)(aes_lanes&, int, size_t, int), void (*K6)(aes_lanes&, int, size_t, int),
          void (*K7)(aes_lanes&, int, size_t, int), void (*K8)(aes_lanes&, int, size_t, int), int W>
void by_registers(aes_lanes& l, int active, size_t steps, int rounds)
{
    switch ((active + W - 1) / W) {
    case 1: return K1(l, active, steps, rounds);
    case 2: return K2(l, active, steps, rounds);
    case 3: return K3(l, active, steps, rounds);
    case 4: return K4(l, active, steps, rounds);
    case 5: return K5(l, active, steps, rounds);
    case 6: return K6(l, active, steps, rounds);
    case 7: return K7(l, active, steps, rounds);
    default: return K8(l, active, steps, rounds);
    }
}

constexpr auto lanes2 = by_registers<lanes2_g<1>, lanes2_g<2>, lanes2_g<3>, lanes2_g<4>, lanes2_g<5>, lanes2_g<6>,
                                     lanes2_g<7>, lanes2_g<8>, 2>;
constexpr auto lanes4 = by_registers<lanes4_g<1>, lanes4_g<2>, lanes4_g<3>, lanes4_g<4>, lanes4_g<5>, lanes4_g<6>,
                                     lanes4_g<7>, lanes4_g<8>, 4>;

// CBC decryption of one packet, sixteen blocks per turn in four registers:
// every ciphertext block of a turn is read before any plaintext is written,
// so in place is safe, and the blocks each plaintext is XORed with are the
// ciphertext registers shifted by one block, the chaining block coming in
// at the bottom.
template <int R>
VAES512_TARGET void cbc_decrypt4_r(const aes_schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks,
                                   const uint8_t* iv)
{
    __m512i k[R + 1];
#pragma GCC unroll 16
    for (int r = 0; r <= R; ++r)
        k[r] = _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(ks.dec) + r));
    // The chaining block sits in the top lane, where the shift takes it from.
    __m512i prev = _mm512_inserti32x4(_mm512_setzero_si512(), _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv)), 3);
    for (; blocks >= 16; blocks -= 16, in += 256, out += 256) {
        __m512i c[4], x[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            c[i] = _mm512_loadu_si512(in + 64 * i);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            x[i] = _mm512_xor_si512(c[i], k[0]);
#pragma GCC unroll 16
        for (int r = 1; r < R; ++r) {
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i)
                x[i] = _mm512_aesdec_epi128(x[i], k[r]);
        }
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            x[i] = _mm512_aesdeclast_epi128(x[i], k[R]);
            _mm512_storeu_si512(out + 64 * i, _mm512_xor_si512(x[i], shift_in(c[i], i ? c[i - 1] : prev)));
        }
        prev = c[3];
    }
    // The rest four blocks at a time, the last vector only partly loaded
    // and stored (the masked-off lanes neither fault nor write).
    for (; blocks; in += 64, out += 64) {
        const size_t n = blocks < 4 ? blocks : 4;
        const __mmask8 m = static_cast<__mmask8>((1u << (2 * n)) - 1);
        __m512i c = _mm512_maskz_loadu_epi64(m, in);
        __m512i x = _mm512_xor_si512(c, k[0]);
#pragma GCC unroll 16
        for (int r = 1; r < R; ++r)
            x = _mm512_aesdec_epi128(x, k[r]);
        x = _mm512_xor_si512(_mm512_aesdeclast_epi128(x, k[R]), shift_in(c, prev));
        _mm512_mask_storeu_epi64(out, m, x);
        prev = c;
        blocks -= n;
        // A partial vector is always the last: its top lane is not needed.
    }
}


aes_engine make_vaes2(const aes_engine& ni)
{
    aes_engine e = ni;
    e.name = "vaes-avx2";
    e.lanes = lanes2;
    e.lane_width = 16;
    return e;
}

aes_engine make_vaes4(const aes_engine& ni)
{
    aes_engine e = ni;
    e.name = "vaes-avx512";
    e.cbc_decrypt = aes_cbc_by_rounds<cbc_decrypt4_r<10>, cbc_decrypt4_r<12>, cbc_decrypt4_r<14>>;
    e.lanes = lanes4;
    e.lane_width = 32;
    return e;
}

} // namespace

const aes_engine* aes_engine_vaes_avx2()
{
    static const aes_engine* e = [] {
        static aes_engine made;
        if (!cpu_x86_features().vaes || !aes_engine_ni())
            return static_cast<const aes_engine*>(nullptr);
        made = make_vaes2(*aes_engine_ni());
        return static_cast<const aes_engine*>(&made);
    }();
    return e;
}

const aes_engine* aes_engine_vaes_avx512()
{
    static const aes_engine* e = [] {
        static aes_engine made;
        if (!cpu_x86_features().vaes || !cpu_x86_features().avx512f || !aes_engine_ni())
            return static_cast<const aes_engine*>(nullptr);
        made = make_vaes4(*aes_engine_ni());
        return static_cast<const aes_engine*>(&made);
    }();
    return e;
}

#else

const aes_engine* aes_engine_vaes_avx2()
{
    return nullptr;
}

const aes_engine* aes_engine_vaes_avx512()
{
    return nullptr;
}

#endif
