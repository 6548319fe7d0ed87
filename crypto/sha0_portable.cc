/*
 * Runs SHA-0's eighty rounds per block in plain 32-bit arithmetic and offers them as the portable
 * engine. LOAD supplies the message words for rounds 0 to 15, and SCHED derives the later ones in
 * the same sixteen-word array. Each block's result is added into h before the next block begins,
 * so blocks must come in message order; padding is left to the caller.
 */
#include "crypto/sha0_core.h"

namespace {

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined.
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The schedule word for round t, built in a ring of sixteen: plain XOR, no
// rotation. This one line is the whole difference from SHA-1.
#define SCHED(t) (w[(t) & 15] = w[((t) - 3) & 15] ^ w[((t) - 8) & 15] ^ w[((t) - 14) & 15] ^ w[(t) & 15])

// One round with the working words renamed instead of moved.
#define ROUND(a, b, c, d, e, f, k, wt)              \
    do {                                            \
        e += rol(a, 5) + (f) + (k) + (wt);          \
        b = rol(b, 30);                             \
    } while (0)

// Takes c where b has a one bit and d elsewhere. Arguments are not parenthesized, so pass plain
// variables.
#define F1(b, c, d) (d ^ (b & (c ^ d)))
#define F2(b, c, d) (b ^ c ^ d)
#define F3(b, c, d) ((b & c) | (d & (b | c)))

// Five renamings bring each variable back to its own name, so calls can follow one another
// directly. LOAD and SCHED write to w, so each word must be evaluated once and in round order.
#define FIVE(t, F, K, W)                                 \
    ROUND(a, b, c, d, e, F(b, c, d), K, W(t));           \
    ROUND(e, a, b, c, d, F(a, b, c), K, W(t + 1));       \
    ROUND(d, e, a, b, c, F(e, a, b), K, W(t + 2));       \
    ROUND(c, d, e, a, b, F(d, e, a), K, W(t + 3));       \
    ROUND(b, c, d, e, a, F(c, d, e), K, W(t + 4))

#define LOAD(t) (w[t] = load_be32(block + 4 * (t)))

void compress(uint32_t h[5], const uint8_t* block, size_t count)
{
    for (; count; --count, block += 64) {
        uint32_t w[16];
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        FIVE(0, F1, 0x5A827999, LOAD);
        FIVE(5, F1, 0x5A827999, LOAD);
        FIVE(10, F1, 0x5A827999, LOAD);
        // These five rounds are written out because the word source changes at round 16, inside a
        // group of five. SCHED(16) replaces w[0] with w[13] ^ w[8] ^ w[2] ^ w[0].
        ROUND(a, b, c, d, e, F1(b, c, d), 0x5A827999, LOAD(15));
        ROUND(e, a, b, c, d, F1(a, b, c), 0x5A827999, SCHED(16));
        ROUND(d, e, a, b, c, F1(e, a, b), 0x5A827999, SCHED(17));
        ROUND(c, d, e, a, b, F1(d, e, a), 0x5A827999, SCHED(18));
        ROUND(b, c, d, e, a, F1(c, d, e), 0x5A827999, SCHED(19));
        FIVE(20, F2, 0x6ED9EBA1, SCHED);
        FIVE(25, F2, 0x6ED9EBA1, SCHED);
        FIVE(30, F2, 0x6ED9EBA1, SCHED);
        FIVE(35, F2, 0x6ED9EBA1, SCHED);
        FIVE(40, F3, 0x8F1BBCDC, SCHED);
        FIVE(45, F3, 0x8F1BBCDC, SCHED);
        FIVE(50, F3, 0x8F1BBCDC, SCHED);
        FIVE(55, F3, 0x8F1BBCDC, SCHED);
        FIVE(60, F2, 0xCA62C1D6, SCHED);
        FIVE(65, F2, 0xCA62C1D6, SCHED);
        FIVE(70, F2, 0xCA62C1D6, SCHED);
        FIVE(75, F2, 0xCA62C1D6, SCHED);
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
}

} // namespace

const sha0_engine sha0_engine_portable = {"portable", compress};
