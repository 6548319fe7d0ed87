#include "stack/obf_stream.h"

#include <cstring>

const obf_params obf_default_params{1693706415u, 0x6B2D9E47u};

namespace {

uint8_t rotl8(uint8_t v, unsigned n)
{
    return static_cast<uint8_t>(v << n | v >> (8 - n));
}

uint16_t rotl16(uint16_t v, unsigned n)
{
    n &= 15;
    return n ? static_cast<uint16_t>(v << n | v >> (16 - n)) : v;
}

uint16_t rotr16(uint16_t v, unsigned n)
{
    return rotl16(v, 16 - (n & 15));
}

uint32_t to_be(uint32_t v)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap32(v);
#else
    return v;
#endif
}

} // namespace

bool obf_params_usable(const obf_params& p)
{
    uint32_t top = p.addend >> 24;
    return p.multiplier >= 2 && p.multiplier < obf_modulus && top >= 0x01 && top <= 0xEF;
}

// The header function. With b0..b3 the bytes of x = seed + addend, most
// significant first:
//   1. b3 ^= b0          4. b0 -= b1
//   2. b2 -= b1          5. (b0 b1) rotated left by b3 & 15, as 16 bits
//   3. b1 ^= rotl8(b0,3) 6. b2 ^= rotl8(b1,5); b3 -= b0
//
// Why the header is never below 65536, i.e. (b0, b1) never ends as (0, 0):
// - The seed is below 2^28 and the addend's top byte a is 0x01..0xEF, so
//   b0 = a + (seed >> 24) + (a carry of at most 1) lies in a .. a + 16, never
//   past 0xFF and never 0. The pair (b0, b1) therefore starts non-zero.
// - Steps 1, 2 and 6 change only b2 and b3.
// - Step 3 is a bijection of the pair that maps (0, 0) to (0, 0) (b0 stays;
//   b1 changes by a function of b0 that is 0 at 0), so it maps a non-zero
//   pair to a non-zero pair. Step 4 likewise: (b0 - b1, b1) is (0, 0) only
//   when b1 = 0 and b0 = 0.
// - Step 5 rotates the 16-bit pair, which keeps a non-zero value non-zero.
// So the top 16 bits of the header are not all zero. The tests also check it
// over random seeds and by running the inverse over all 65536 small headers.
uint32_t obf_header(uint32_t seed, const obf_params& p)
{
    uint32_t x = (seed & 0x0FFFFFFF) + p.addend;
    uint8_t b0 = static_cast<uint8_t>(x >> 24), b1 = static_cast<uint8_t>(x >> 16);
    uint8_t b2 = static_cast<uint8_t>(x >> 8), b3 = static_cast<uint8_t>(x);
    b3 ^= b0;
    b2 = static_cast<uint8_t>(b2 - b1);
    b1 ^= rotl8(b0, 3);
    b0 = static_cast<uint8_t>(b0 - b1);
    uint16_t t = rotl16(static_cast<uint16_t>(b0 << 8 | b1), b3);
    b0 = static_cast<uint8_t>(t >> 8);
    b1 = static_cast<uint8_t>(t);
    b2 ^= rotl8(b1, 5);
    b3 = static_cast<uint8_t>(b3 - b0);
    return uint32_t(b0) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | b3;
}

// The steps of obf_header undone in reverse order, then the addend taken off
// and the result cut to 28 bits.
uint32_t obf_seed(uint32_t header, const obf_params& p)
{
    uint8_t b0 = static_cast<uint8_t>(header >> 24), b1 = static_cast<uint8_t>(header >> 16);
    uint8_t b2 = static_cast<uint8_t>(header >> 8), b3 = static_cast<uint8_t>(header);
    b3 = static_cast<uint8_t>(b3 + b0);
    b2 ^= rotl8(b1, 5);
    uint16_t t = rotr16(static_cast<uint16_t>(b0 << 8 | b1), b3);
    b0 = static_cast<uint8_t>(t >> 8);
    b1 = static_cast<uint8_t>(t);
    b0 = static_cast<uint8_t>(b0 + b1);
    b1 ^= rotl8(b0, 3);
    b2 = static_cast<uint8_t>(b2 + b1);
    b3 ^= b0;
    uint32_t x = uint32_t(b0) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | b3;
    return (x - p.addend) & 0x0FFFFFFF;
}

uint32_t obf_stream::next(uint32_t s) const
{
    // s * m mod (2^31 - 1) without a division: 2^31 is 1 modulo the
    // modulus, so the high part folds onto the low part.
    uint64_t t = uint64_t(s) * multiplier;
    uint64_t r = (t & obf_modulus) + (t >> 31);
    r = (r & obf_modulus) + (r >> 31);
    return r == obf_modulus ? 0 : static_cast<uint32_t>(r);
}

void obf_stream::apply(uint8_t* p, size_t n)
{
    while (n && count) {
        *p++ ^= static_cast<uint8_t>(state >> (8 * (count - 1)));
        count--;
        n--;
    }
    uint32_t s = state;
    while (n >= 4) {
        s = next(s);
        uint32_t w;
        memcpy(&w, p, 4);
        w ^= to_be(s);
        memcpy(p, &w, 4);
        p += 4;
        n -= 4;
    }
    state = s;
    if (n) {
        state = next(state);
        count = 4;
        while (n) {
            *p++ ^= static_cast<uint8_t>(state >> (8 * (count - 1)));
            count--;
            n--;
        }
    }
}

void obf_stream::skip(size_t n)
{
    size_t used = n < count ? n : count;
    count = static_cast<uint8_t>(count - used);
    n -= used;
    for (; n >= 4; n -= 4)
        state = next(state);
    if (n) {
        state = next(state);
        count = static_cast<uint8_t>(4 - n);
    }
}
