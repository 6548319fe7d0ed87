#include "crypto/sha256_core.h"

#include "crypto/cpu_x86.h"

// SHA-256 of sixteen messages at once on AVX-512: register k of the state
// holds word k of all sixteen states, one 32-bit lane per message, so each
// instruction computes one step of a round for all of them, with rotations
// and three-input logic in one instruction each. The SHA instructions run
// one message's two rounds per instruction but share one unit; this keeps
// the general vector units busy instead, for batches of sixteen or more.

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

#define MB_TARGET __attribute__((target("avx512f,avx512bw")))

namespace {

constexpr uint32_t k256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr int width = 16;

// Three-input logic by truth table: XOR, choose (a ? b : c), majority.
constexpr int xor3 = 0x96, choose = 0xCA, majority = 0xE8;

template <int A, int B, int C>
MB_TARGET inline __m512i rot3(__m512i x)
{
    return _mm512_ternarylogic_epi32(_mm512_ror_epi32(x, A), _mm512_ror_epi32(x, B), _mm512_ror_epi32(x, C), xor3);
}

template <int A, int B, int S>
MB_TARGET inline __m512i rot2_shift(__m512i x)
{
    return _mm512_ternarylogic_epi32(_mm512_ror_epi32(x, A), _mm512_ror_epi32(x, B), _mm512_srli_epi32(x, S), xor3);
}

// A 4x4 transpose of 128-bit lanes: lane k of out[g] is lane g of in[k].
MB_TARGET inline void transpose_lanes(const __m512i (&in)[4], __m512i (&out)[4])
{
    const __m512i c0 = _mm512_shuffle_i32x4(in[0], in[1], 0x44), c1 = _mm512_shuffle_i32x4(in[0], in[1], 0xEE);
    const __m512i c2 = _mm512_shuffle_i32x4(in[2], in[3], 0x44), c3 = _mm512_shuffle_i32x4(in[2], in[3], 0xEE);
    out[0] = _mm512_shuffle_i32x4(c0, c2, 0x88);
    out[1] = _mm512_shuffle_i32x4(c0, c2, 0xDD);
    out[2] = _mm512_shuffle_i32x4(c1, c3, 0x88);
    out[3] = _mm512_shuffle_i32x4(c1, c3, 0xDD);
}

// The sixteen messages' next blocks as schedule words: w[t] holds word t
// of every message, big-endian words read as numbers. Rows of four
// messages are transposed within each 128-bit lane, then the lanes across
// the rows.
MB_TARGET inline void load_block(const uint8_t* const (&p)[width], __m512i (&w)[16])
{
    const __m512i swap = _mm512_set4_epi32(0x0c0d0e0f, 0x08090a0b, 0x04050607, 0x00010203);
    __m512i b[4][4]; // b[g][m], lane k: word 4k+m of messages 4g..4g+3
#pragma GCC unroll 4
    for (int g = 0; g < 4; ++g) {
        __m512i r[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            r[i] = _mm512_shuffle_epi8(_mm512_loadu_si512(p[4 * g + i]), swap);
        const __m512i a0 = _mm512_unpacklo_epi32(r[0], r[1]), a1 = _mm512_unpackhi_epi32(r[0], r[1]);
        const __m512i a2 = _mm512_unpacklo_epi32(r[2], r[3]), a3 = _mm512_unpackhi_epi32(r[2], r[3]);
        b[g][0] = _mm512_unpacklo_epi64(a0, a2);
        b[g][1] = _mm512_unpackhi_epi64(a0, a2);
        b[g][2] = _mm512_unpacklo_epi64(a1, a3);
        b[g][3] = _mm512_unpackhi_epi64(a1, a3);
    }
#pragma GCC unroll 4
    for (int m = 0; m < 4; ++m) {
        const __m512i in[4] = {b[0][m], b[1][m], b[2][m], b[3][m]};
        __m512i out[4];
        transpose_lanes(in, out);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k)
            w[4 * k + m] = out[k];
    }
}

// One block into the sixteen states. The working variables rotate by
// renaming: round t's A is s[(8 - t) & 7], so nothing moves.
MB_TARGET inline void block(__m512i (&s)[8], __m512i (&w)[16])
{
    __m512i v[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
        v[i] = s[i];
#pragma GCC unroll 64
    for (int t = 0; t < 64; ++t) {
        if (t >= 16) {
            __m512i& x = w[t & 15];
            x = _mm512_add_epi32(_mm512_add_epi32(x, rot2_shift<7, 18, 3>(w[(t - 15) & 15])),
                                 _mm512_add_epi32(rot2_shift<17, 19, 10>(w[(t - 2) & 15]), w[(t - 7) & 15]));
        }
        __m512i& a = v[(8 - t) & 7];
        __m512i& b = v[(9 - t) & 7];
        __m512i& c = v[(10 - t) & 7];
        __m512i& d = v[(11 - t) & 7];
        __m512i& e = v[(12 - t) & 7];
        __m512i& f = v[(13 - t) & 7];
        __m512i& g = v[(14 - t) & 7];
        __m512i& h = v[(15 - t) & 7];
        const __m512i t1 = _mm512_add_epi32(
            _mm512_add_epi32(h, rot3<6, 11, 25>(e)),
            _mm512_add_epi32(_mm512_ternarylogic_epi32(e, f, g, choose),
                             _mm512_add_epi32(w[t & 15], _mm512_set1_epi32(int(k256[t])))));
        const __m512i t2 = _mm512_add_epi32(rot3<2, 13, 22>(a), _mm512_ternarylogic_epi32(a, b, c, majority));
        d = _mm512_add_epi32(d, t1);
        // The old H becomes the new A.
        h = _mm512_add_epi32(t1, t2);
    }
    // After 64 renamings the variables are back in their places.
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
        s[i] = _mm512_add_epi32(s[i], v[i]);
}

MB_TARGET void lanes(sha256_lanes& l, int active, size_t steps)
{
    // Unused lanes compute on lane 0's blocks and are never written back.
    alignas(64) int index[width];
    const uint8_t* p[width];
    for (int i = 0; i < width; ++i) {
        const int from = i < active ? i : 0;
        index[i] = from * int(sizeof(sha256_lane) / sizeof(uint32_t));
        p[i] = l.lane[from].p;
    }
    const __m512i idx = _mm512_load_si512(index);
    const __mmask16 live = static_cast<__mmask16>((1u << active) - 1);
    __m512i s[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k)
        s[k] = _mm512_i32gather_epi32(idx, l.lane[0].h + k, 4);
    for (size_t b = 0; b < steps; ++b) {
        __m512i w[16];
        load_block(p, w);
        block(s, w);
        for (int i = 0; i < width; ++i)
            p[i] += 64;
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k)
        _mm512_mask_i32scatter_epi32(l.lane[0].h + k, live, idx, s[k], 4);
    for (int i = 0; i < active; ++i)
        l.lane[i].p = p[i];
}

static_assert(sizeof(sha256_lane) % sizeof(uint32_t) == 0);

// One message alone would leave fifteen lanes idle: it goes to the best
// engine for one message.
void compress(uint32_t h[8], const uint8_t* blocks, size_t count)
{
    const sha256_engine* one = sha256_engine_shani();
    (one ? one : &sha256_engine_openssl())->compress(h, blocks, count);
}

const sha256_engine avx512 = {"avx512-x16", compress, lanes, width};

} // namespace

const sha256_engine* sha256_engine_avx512()
{
    const cpu_x86& f = cpu_x86_features();
    return f.avx512f && f.avx512bw ? &avx512 : nullptr;
}

#else

const sha256_engine* sha256_engine_avx512()
{
    return nullptr;
}

#endif
