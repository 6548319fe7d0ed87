#include "crypto/sha0_core.h"

// The x86 SHA extensions. sha1rnds4 runs four SHA-1 rounds, which are SHA-0
// rounds as well; sha1nexte derives the next E. sha1msg2 rotates as SHA-1's
// schedule does, so the schedule is finished here with plain XORs, keeping
// sha1msg1, whose XOR of W(t-16) and W(t-14) has no rotation.

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

#define SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace {

// Message vectors hold four schedule words, the first in the top lane, the
// order the SHA instructions use.
SHA_TARGET inline __m128i next_words(__m128i m16, __m128i m12, __m128i m8, __m128i m4)
{
    // W(t-16) ^ W(t-14) ^ W(t-8) for the four words
    __m128i x = _mm_xor_si128(_mm_sha1msg1_epu32(m16, m12), m8);
    // ^ W(t-3): the three last words of the previous vector, then for the
    // fourth word W(t), which this vector has just produced in its top lane.
    x = _mm_xor_si128(x, _mm_slli_si128(m4, 4));
    return _mm_xor_si128(x, _mm_srli_si128(x, 12));
}

SHA_TARGET void compress(uint32_t h[5], const uint8_t* block, size_t count)
{
    const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607ll, 0x08090a0b0c0d0e0fll);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(h[4]), 0, 0, 0);

    for (; count; --count, block += 64) {
        const __m128i abcd_save = abcd, e_save = e0;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), byte_swap);

        // Group g of four rounds uses m[g % 4]; from group 4 on that slot is
        // first replaced by the next four schedule words. `prev` is the
        // state at the start of the group before, whose A gives this group's E.
        __m128i prev = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, m[0]), 0);
#define GROUP(g, f)                                                                          \
    do {                                                                                     \
        if ((g) >= 4)                                                                        \
            m[(g) & 3] = next_words(m[(g) & 3], m[((g) + 1) & 3], m[((g) + 2) & 3], m[((g) + 3) & 3]); \
        __m128i we = _mm_sha1nexte_epu32(prev, m[(g) & 3]);                                  \
        prev = abcd;                                                                         \
        abcd = _mm_sha1rnds4_epu32(abcd, we, f);                                             \
    } while (0)
        GROUP(1, 0);
        GROUP(2, 0);
        GROUP(3, 0);
        GROUP(4, 0);
        GROUP(5, 1);
        GROUP(6, 1);
        GROUP(7, 1);
        GROUP(8, 1);
        GROUP(9, 1);
        GROUP(10, 2);
        GROUP(11, 2);
        GROUP(12, 2);
        GROUP(13, 2);
        GROUP(14, 2);
        GROUP(15, 3);
        GROUP(16, 3);
        GROUP(17, 3);
        GROUP(18, 3);
        GROUP(19, 3);
#undef GROUP
        e0 = _mm_sha1nexte_epu32(prev, e_save);
        abcd = _mm_add_epi32(abcd, abcd_save);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

const sha0_engine shani = {"sha-ni", compress};

bool cpu_has_sha()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1))
        return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return (b & bit_SHA) != 0;
}

} // namespace

const sha0_engine* sha0_engine_shani()
{
    static const bool has = cpu_has_sha();
    return has ? &shani : nullptr;
}

#else

const sha0_engine* sha0_engine_shani()
{
    return nullptr;
}

#endif

const sha0_engine& sha0_engine_best()
{
    static const sha0_engine& best = sha0_engine_shani() ? *sha0_engine_shani() : sha0_engine_portable;
    return best;
}
