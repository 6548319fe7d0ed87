#include "stack/obf_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

constexpr uint64_t p = obf_modulus;

uint64_t pow_mod(uint64_t b, uint64_t e)
{
    uint64_t r = 1;
    b %= p;
    for (; e; e >>= 1) {
        if (e & 1)
            r = r * b % p;
        b = b * b % p;
    }
    return r;
}

// The slow obvious keystream: the successors of the seed, each as four bytes
// most significant first.
std::vector<uint8_t> reference_keys(uint32_t seed, uint32_t multiplier, size_t n)
{
    std::vector<uint8_t> k;
    uint64_t s = seed;
    while (k.size() < n) {
        s = s * multiplier % p;
        for (int i = 3; i >= 0; i--)
            k.push_back(static_cast<uint8_t>(s >> (8 * i)));
    }
    k.resize(n);
    return k;
}

const obf_params edge_params[] = {
    obf_default_params,
    {48271, 0x01000000},  // the lowest top byte the proof allows
    {48271, 0xEFFFFFFF},  // the highest, with a carry out of the low bytes
};

} // namespace

TEST(obf_stream, the_multiplier_is_a_primitive_root)
{
    const uint64_t factors[] = {2, 3, 7, 11, 31, 151, 331};
    uint64_t product = 2 * 3 * 3 * 7 * 11 * 31 * 151 * 331;
    ASSERT_EQ(product, p - 1);
    for (uint64_t q : factors)
        EXPECT_NE(pow_mod(obf_default_params.multiplier, (p - 1) / q), 1u) << q;
    EXPECT_TRUE(obf_params_usable(obf_default_params));
}

TEST(obf_stream, the_step_is_the_product_modulo_the_prime)
{
    std::mt19937 rng(5);
    obf_stream s;
    s.multiplier = obf_default_params.multiplier;
    for (uint32_t x : {1u, 2u, 0x7FFFFFFEu, 0x0FFFFFFFu})
        EXPECT_EQ(s.next(x), uint64_t(x) * s.multiplier % p) << x;
    for (int i = 0; i < 100000; i++) {
        uint32_t x = rng() % (obf_modulus - 1) + 1;
        ASSERT_EQ(s.next(x), uint64_t(x) * s.multiplier % p) << x;
    }
}

TEST(obf_stream, no_seed_gives_a_header_below_65536)
{
    for (const obf_params& params : edge_params) {
        ASSERT_TRUE(obf_params_usable(params));
        // Complete: a seed s with a small header h would give back
        // obf_seed(h) == s, so looking at all 65536 small headers covers
        // every seed.
        for (uint32_t h = 0; h < 65536; h++)
            ASSERT_NE(obf_header(obf_seed(h, params), params), h) << std::hex << params.addend << " " << h;

        std::mt19937 rng(params.addend);
        for (uint32_t seed : {0u, 1u, 0x0FFFFFFFu, 0x00FFFFFFu, 0x01000000u}) {
            EXPECT_GE(obf_header(seed, params), 65536u) << seed;
            EXPECT_EQ(obf_seed(obf_header(seed, params), params), seed);
        }
        for (int i = 0; i < 1000000; i++) {
            uint32_t seed = rng() & 0x0FFFFFFF;
            uint32_t h = obf_header(seed, params);
            ASSERT_GE(h, 65536u) << seed;
            ASSERT_EQ(obf_seed(h, params), seed) << seed;
        }
    }
}

TEST(obf_stream, unusable_constants_are_recognised)
{
    const obf_params bad[] = {
        {0, 0x6B000000},           // no generator
        {1, 0x6B000000},
        {obf_modulus, 0x6B000000},
        {48271, 0x00FFFFFF},       // top byte 0: a small seed could give a small header
        {48271, 0xF0000000},       // top byte can wrap to 0
    };
    for (const obf_params& b : bad)
        EXPECT_FALSE(obf_params_usable(b)) << b.multiplier << " " << b.addend;
}

TEST(obf_stream, keystream_is_the_same_however_it_is_cut)
{
    std::mt19937 rng(9);
    const uint32_t seed = 0x0ABCDEF;
    const size_t n = 4099;
    auto keys = reference_keys(seed, obf_default_params.multiplier, n);
    for (int round = 0; round < 50; round++) {
        obf_stream s{seed, 0, obf_default_params.multiplier};
        std::vector<uint8_t> buf(n, 0);
        size_t at = 0;
        while (at < n) {
            size_t piece = std::min<size_t>(n - at, round == 0 ? 1 : rng() % 23);
            if (rng() % 4 == 0) {
                s.skip(piece);  // skipped bytes stay zero, and so are not compared
                for (size_t i = at; i < at + piece; i++)
                    buf[i] = keys[i];
            } else {
                s.apply(buf.data() + at, piece);
            }
            at += piece;
        }
        ASSERT_EQ(buf, keys) << "round " << round;
    }
}
