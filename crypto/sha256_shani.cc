#include "crypto/sha256_core.h"

#include "crypto/cpu_x86.h"

// The x86 SHA extensions. sha256rnds2 runs two rounds on the state held as
// ABEF and CDGH (A in the top lane) with the two message-plus-constant
// words in the low half of its third operand; sha256msg1 and sha256msg2
// compute the message schedule's sigma0 and sigma1 parts four words at a
// time. A block is 32 dependent sha256rnds2, so one message leaves the
// unit idle most of the time; the lanes run up to four messages' rounds in
// turn.

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace {

alignas(16) constexpr uint32_t k256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

struct state {
    __m128i abef, cdgh;
};

// H0..H7 to ABEF and CDGH, and back.
SHA_TARGET inline state from_words(const uint32_t h[8])
{
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0xB1);  // B A D C
    const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4)), 0x1B); // H G F E
    return {_mm_alignr_epi8(dcba, hgfe, 8), _mm_blend_epi16(hgfe, dcba, 0xF0)};
}

SHA_TARGET inline void to_words(state s, uint32_t h[8])
{
    const __m128i fe_ba = _mm_shuffle_epi32(s.abef, 0x1B); // A B E F, A lowest
    const __m128i dc_hg = _mm_shuffle_epi32(s.cdgh, 0xB1); // G H C D
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(fe_ba, dc_hg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(dc_hg, fe_ba, 8));
}

SHA_TARGET inline __m128i load_words(const uint8_t* p)
{
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}

// One block into N states side by side. Group g of four rounds uses
// schedule words W(4g)..W(4g+3), kept in a ring of four vectors; during
// group g the words of group g + 4 are made from those of g .. g + 3.
template <int N>
SHA_TARGET inline void block_n(state (&s)[N], const uint8_t* const (&p)[N])
{
    __m128i m[N][4];
    state saved[N];
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
        saved[i] = s[i];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            m[i][j] = load_words(p[i] + 16 * j);
    }
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
        const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k256 + 4 * g));
#pragma GCC unroll 4
        for (int i = 0; i < N; ++i) {
            // After two rounds the old ABEF is the new CDGH, so the two
            // registers trade roles and are back in place after four.
            const __m128i wk = _mm_add_epi32(m[i][g & 3], k);
            s[i].cdgh = _mm_sha256rnds2_epu32(s[i].cdgh, s[i].abef, wk);
            s[i].abef = _mm_sha256rnds2_epu32(s[i].abef, s[i].cdgh, _mm_shuffle_epi32(wk, 0x0E));
            if (g < 12) {
                __m128i& w = m[i][g & 3];
                const __m128i w1 = m[i][(g + 1) & 3], w2 = m[i][(g + 2) & 3], w3 = m[i][(g + 3) & 3];
                w = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(w, w1), _mm_alignr_epi8(w3, w2, 4)), w3);
            }
        }
    }
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
        s[i].abef = _mm_add_epi32(s[i].abef, saved[i].abef);
        s[i].cdgh = _mm_add_epi32(s[i].cdgh, saved[i].cdgh);
    }
}

SHA_TARGET void compress(uint32_t h[8], const uint8_t* blocks, size_t count)
{
    state s[1] = {from_words(h)};
    for (; count; --count, blocks += 64) {
        const uint8_t* const p[1] = {blocks};
        block_n(s, p);
    }
    to_words(s[0], h);
}

template <int N>
SHA_TARGET void lanes_n(sha256_lanes& l, int active, size_t steps)
{
    state s[N];
    const uint8_t* p[N];
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
        s[i] = from_words(l.lane[i].h);
        p[i] = l.lane[i].p;
    }
    for (size_t b = 0; b < steps; ++b) {
        block_n(s, p);
#pragma GCC unroll 4
        for (int i = 0; i < N; ++i)
            p[i] += 64;
    }
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
        to_words(s[i], l.lane[i].h);
        l.lane[i].p = p[i];
    }
}

void lanes(sha256_lanes& l, int active, size_t steps)
{
    switch (active) {
    case 1: return lanes_n<1>(l, active, steps);
    case 2: return lanes_n<2>(l, active, steps);
    case 3: return lanes_n<3>(l, active, steps);
    default: return lanes_n<4>(l, active, steps);
    }
}

const sha256_engine shani = {"sha-ni", compress, lanes, 4};

} // namespace

const sha256_engine* sha256_engine_shani()
{
    const cpu_x86& f = cpu_x86_features();
    return f.sha && f.sse41 && f.ssse3 ? &shani : nullptr;
}

#else

const sha256_engine* sha256_engine_shani()
{
    return nullptr;
}

#endif
