#include "crypto/aes_core.h"

#include "crypto/aes_batch.h"
#include "crypto/aes_lanes.h"
#include "crypto/cpu_x86.h"

// AES on SSSE3 without AES instructions and without tables in memory that
// secret data indexes: pshufb looks up sixteen bytes at once in a 16-entry
// table held in a register, so a lookup by a secret nibble costs the same
// whatever the nibble. That makes every GF(2)-linear map of a byte two
// lookups (one per nibble) and an XOR, but the S-box's inversion in GF(2^8)
// is not linear. Here it runs in an isomorphic tower field,
// GF(2^8) = GF(16)[Y] / (Y^2 + Y + lambda), where a byte is a pair of
// nibbles (a1, a0) standing for a1*Y + a0 and
//
//     1 / (a1*Y + a0) = (a1 / d) * Y + (a0 + a1) / d,
//     d = lambda*a1^2 + a1*a0 + a0^2,
//
// which needs products and quotients of nibbles. Those run through
// discrete logarithms in GF(16), whose multiplicative group is cyclic of
// order 15: log and antilog are 16-entry tables, a product is an addition of
// logarithms mod 15 and a quotient the addition of a negated one. Zero has
// no logarithm; its table entry is 0xE0, which keeps bit 7 set through the
// addition and the reduction, and pshufb gives 0 for any index with bit 7
// set, so a product with zero comes out zero without a branch. The linear
// maps into and out of the tower field absorb the affine part of the S-box,
// MixColumns' doubling, and InvMixColumns' multipliers.
//
// All tables are computed at compile time from the field definitions below.

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace {

// ---- Field arithmetic, compile time only ----

constexpr uint8_t gf16_mul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 4; ++i) {
        if ((b >> i) & 1)
            r ^= a;
        a = uint8_t(a << 1);
        if (a & 0x10)
            a ^= 0x13; // x^4 + x + 1
    }
    return r;
}

constexpr uint8_t aes_mul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if ((b >> i) & 1)
            r ^= a;
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); // x^8 + x^4 + x^3 + x + 1
    }
    return r;
}

// The smallest lambda for which Y^2 + Y + lambda has no root in GF(16),
// so that the tower is a field.
constexpr uint8_t find_lambda()
{
    for (uint8_t lam = 1; lam < 16; ++lam) {
        bool root = false;
        for (uint8_t y = 0; y < 16; ++y)
            root |= (gf16_mul(y, y) ^ y ^ lam) == 0;
        if (!root)
            return lam;
    }
    return 0;
}

constexpr uint8_t lambda = find_lambda();
static_assert(lambda != 0);

constexpr uint8_t tower_mul(uint8_t a, uint8_t b)
{
    const uint8_t a1 = a >> 4, a0 = a & 15, b1 = b >> 4, b0 = b & 15;
    const uint8_t hh = gf16_mul(a1, b1);
    const uint8_t hi = hh ^ gf16_mul(a1, b0) ^ gf16_mul(a0, b1); // Y^2 = Y + lambda
    const uint8_t lo = gf16_mul(a0, b0) ^ gf16_mul(lambda, hh);
    return uint8_t(hi << 4 | lo);
}

// A root of the AES polynomial in the tower; the map x^i -> beta^i is then
// a field isomorphism from the AES field.
constexpr uint8_t find_beta()
{
    for (int t = 2; t < 256; ++t) {
        uint8_t p[9] = {1};
        for (int i = 1; i <= 8; ++i)
            p[i] = tower_mul(p[i - 1], uint8_t(t));
        if ((p[8] ^ p[4] ^ p[3] ^ p[1] ^ p[0]) == 0)
            return uint8_t(t);
    }
    return 0;
}

constexpr uint8_t beta = find_beta();
static_assert(beta != 0);

constexpr uint8_t to_tower(uint8_t v)
{
    uint8_t r = 0, power = 1;
    for (int i = 0; i < 8; ++i, power = tower_mul(power, beta))
        if ((v >> i) & 1)
            r ^= power;
    return r;
}

constexpr uint8_t from_tower(uint8_t t)
{
    for (int v = 0; v < 256; ++v)
        if (to_tower(uint8_t(v)) == t)
            return uint8_t(v);
    return 0;
}

static_assert(to_tower(aes_mul(0x57, 0x83)) == tower_mul(to_tower(0x57), to_tower(0x83)));
static_assert(from_tower(to_tower(0xC1)) == 0xC1);

constexpr uint8_t rotl8(uint8_t b, int k) { return uint8_t(b << k | b >> (8 - k)); }

// The S-box's affine map without its constant 0x63, and the inverse map.
constexpr uint8_t affine(uint8_t b) { return b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4); }
constexpr uint8_t inv_affine(uint8_t b) { return rotl8(b, 1) ^ rotl8(b, 3) ^ rotl8(b, 6); }
static_assert(inv_affine(affine(0x9D)) == 0x9D);

// ---- The tables ----

struct tables {
    // Into the tower: a0 from the low and the high input nibble, then a1.
    uint8_t in_enc[4][16];
    // The same after the inverse affine map (InvSubBytes' way in).
    uint8_t in_dec[4][16];
    uint8_t log[16], neg_log[16], exp[16];
    uint8_t lambda_sq[16], sq[16];
    // Out of the tower from the inverse's high and low nibble: the S-box,
    // then twice the S-box (for MixColumns).
    uint8_t out_enc[4][16];
    // Out of the tower times 1 (the last round), 14, 11, 13 and 9.
    uint8_t out_dec[10][16];
    uint8_t shift_rows[16], inv_shift_rows[16], rot[4][16];
};

constexpr uint8_t no_log = 0xE0;

constexpr tables make_tables()
{
    tables t{};
    for (int i = 0; i < 16; ++i) {
        const uint8_t lo = to_tower(uint8_t(i)), hi = to_tower(uint8_t(i << 4));
        t.in_enc[0][i] = lo & 15;
        t.in_enc[1][i] = hi & 15;
        t.in_enc[2][i] = lo >> 4;
        t.in_enc[3][i] = hi >> 4;
        // The inverse affine map's constant 0x05 rides on the low nibble's table.
        const uint8_t dlo = to_tower(inv_affine(uint8_t(i)) ^ 0x05), dhi = to_tower(inv_affine(uint8_t(i << 4)));
        t.in_dec[0][i] = dlo & 15;
        t.in_dec[1][i] = dhi & 15;
        t.in_dec[2][i] = dlo >> 4;
        t.in_dec[3][i] = dhi >> 4;

        t.log[i] = t.neg_log[i] = no_log;
        t.sq[i] = gf16_mul(uint8_t(i), uint8_t(i));
        t.lambda_sq[i] = gf16_mul(lambda, t.sq[i]);

        const uint8_t h = from_tower(uint8_t(i << 4)), l = from_tower(uint8_t(i));
        t.out_enc[0][i] = affine(h) ^ 0x63;
        t.out_enc[1][i] = affine(l);
        t.out_enc[2][i] = aes_mul(affine(h) ^ 0x63, 2);
        t.out_enc[3][i] = aes_mul(affine(l), 2);
        const uint8_t mults[5] = {1, 14, 11, 13, 9};
        for (int m = 0; m < 5; ++m) {
            t.out_dec[2 * m][i] = aes_mul(h, mults[m]);
            t.out_dec[2 * m + 1][i] = aes_mul(l, mults[m]);
        }

        // Byte 4c + r of the state is row r of column c.
        const int c = i / 4, r = i % 4;
        t.shift_rows[i] = uint8_t(4 * ((c + r) % 4) + r);
        t.inv_shift_rows[i] = uint8_t(4 * ((c + 4 - r) % 4) + r);
        for (int k = 0; k < 4; ++k)
            t.rot[k][i] = uint8_t(4 * c + (r + k) % 4);
    }
    // x generates GF(16)'s multiplicative group.
    uint8_t power = 1;
    for (int e = 0; e < 15; ++e, power = gf16_mul(power, 2)) {
        t.exp[e] = power;
        t.log[power] = uint8_t(e);
        t.neg_log[power] = uint8_t((15 - e) % 15);
    }
    return t;
}

alignas(16) constexpr tables tab = make_tables();

// ---- Sixteen bytes at a time ----

#define VPERM_TARGET __attribute__((target("ssse3")))

VPERM_TARGET inline __m128i vec(const uint8_t (&t)[16]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(t)); }

VPERM_TARGET inline __m128i look(const uint8_t (&t)[16], __m128i index) { return _mm_shuffle_epi8(vec(t), index); }

VPERM_TARGET inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

VPERM_TARGET inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The antilogarithm of a sum of two logarithms: the sum reduced mod 15 as
// the smaller of s and s - 15 (bytes wrap, so s - 15 is large when s < 15);
// a sum with a missing logarithm keeps bit 7 and gives 0.
VPERM_TARGET inline __m128i exp_of_sum(__m128i la, __m128i lb)
{
    const __m128i s = _mm_add_epi8(la, lb);
    return look(tab.exp, _mm_min_epu8(s, _mm_sub_epi8(s, _mm_set1_epi8(15))));
}

// The inverse in the tower field of the bytes (a1, a0) that `in` maps the
// state's bytes to; the result's nibbles come back in h and l.
VPERM_TARGET inline void invert(__m128i x, const uint8_t (&in)[4][16], __m128i& h, __m128i& l)
{
    const __m128i nibble = _mm_set1_epi8(15);
    const __m128i lo = _mm_and_si128(x, nibble), hi = _mm_and_si128(_mm_srli_epi16(x, 4), nibble);
    const __m128i a0 = _mm_xor_si128(look(in[0], lo), look(in[1], hi));
    const __m128i a1 = _mm_xor_si128(look(in[2], lo), look(in[3], hi));
    const __m128i log1 = look(tab.log, a1);
    const __m128i d = _mm_xor_si128(_mm_xor_si128(look(tab.lambda_sq, a1), look(tab.sq, a0)),
                                    exp_of_sum(log1, look(tab.log, a0)));
    const __m128i neg_log_d = look(tab.neg_log, d);
    h = exp_of_sum(log1, neg_log_d);
    l = exp_of_sum(look(tab.log, _mm_xor_si128(a0, a1)), neg_log_d);
}

VPERM_TARGET inline __m128i out_table(const uint8_t (&t)[][16], int i, __m128i h, __m128i l)
{
    return _mm_xor_si128(look(t[2 * i], h), look(t[2 * i + 1], l));
}

VPERM_TARGET inline __m128i rot(int k, __m128i v) { return _mm_shuffle_epi8(v, vec(tab.rot[k])); }

// ShiftRows (taken first: it moves bytes, the S-box maps each in place),
// SubBytes and, but for the last round, MixColumns:
// b = 2a + 3*rot1(a) + rot2(a) + rot3(a) = 2y + rot1(a) + rot2(y), y = a + rot1(a).
VPERM_TARGET inline __m128i enc_round(__m128i x, bool last)
{
    __m128i h, l;
    invert(_mm_shuffle_epi8(x, vec(tab.shift_rows)), tab.in_enc, h, l);
    const __m128i a = out_table(tab.out_enc, 0, h, l);
    if (last)
        return a;
    const __m128i a2 = out_table(tab.out_enc, 1, h, l);
    const __m128i r1 = rot(1, a);
    const __m128i y = _mm_xor_si128(a, r1);
    const __m128i y2 = _mm_xor_si128(a2, rot(1, a2));
    return _mm_xor_si128(_mm_xor_si128(y2, r1), rot(2, y));
}

// InvShiftRows, InvSubBytes and, but for the last round, InvMixColumns:
// b = 14a + 11*rot1(a) + 13*rot2(a) + 9*rot3(a), each multiple straight out
// of the tower.
VPERM_TARGET inline __m128i dec_round(__m128i x, bool last)
{
    __m128i h, l;
    invert(_mm_shuffle_epi8(x, vec(tab.inv_shift_rows)), tab.in_dec, h, l);
    if (last)
        return out_table(tab.out_dec, 0, h, l);
    const __m128i b = _mm_xor_si128(out_table(tab.out_dec, 1, h, l), rot(1, out_table(tab.out_dec, 2, h, l)));
    return _mm_xor_si128(b, _mm_xor_si128(rot(2, out_table(tab.out_dec, 3, h, l)), rot(3, out_table(tab.out_dec, 4, h, l))));
}

// N blocks side by side, block i under the round keys at k[i] (16-byte
// steps of `stride` bytes per round): one block's lookups form a long chain
// of dependent steps, and a second block fills the gaps.
template <int N>
VPERM_TARGET inline void encrypt_n(__m128i (&x)[N], const uint8_t* const (&k)[N], size_t stride, int rounds)
{
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i)
        x[i] = _mm_xor_si128(x[i], load(k[i]));
    for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 4
        for (int i = 0; i < N; ++i)
            x[i] = _mm_xor_si128(enc_round(x[i], false), load(k[i] + stride * r));
    }
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i)
        x[i] = _mm_xor_si128(enc_round(x[i], true), load(k[i] + stride * rounds));
}

template <int N>
VPERM_TARGET inline void decrypt_n(__m128i (&x)[N], const uint8_t* k, int rounds)
{
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i)
        x[i] = _mm_xor_si128(x[i], load(k));
    for (int r = 1; r < rounds; ++r) {
        const __m128i key = load(k + 16 * r);
#pragma GCC unroll 4
        for (int i = 0; i < N; ++i)
            x[i] = _mm_xor_si128(dec_round(x[i], false), key);
    }
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i)
        x[i] = _mm_xor_si128(dec_round(x[i], true), load(k + 16 * rounds));
}

VPERM_TARGET void encrypt_block(const aes_schedule& ks, const uint8_t* in, uint8_t* out)
{
    __m128i x[1] = {load(in)};
    const uint8_t* const k[1] = {ks.enc};
    encrypt_n(x, k, 16, ks.rounds);
    store(out, x[0]);
}

VPERM_TARGET void decrypt_block(const aes_schedule& ks, const uint8_t* in, uint8_t* out)
{
    __m128i x[1] = {load(in)};
    decrypt_n(x, ks.dec, ks.rounds);
    store(out, x[0]);
}

VPERM_TARGET void cbc_encrypt(const aes_schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv)
{
    __m128i c[1] = {load(iv)};
    const uint8_t* const k[1] = {ks.enc};
    for (; blocks; --blocks, in += 16, out += 16) {
        c[0] = _mm_xor_si128(c[0], load(in));
        encrypt_n(c, k, 16, ks.rounds);
        store(out, c[0]);
    }
}

// Two blocks at a time; both ciphertext blocks are read before either
// plaintext block is written, so in place is safe.
VPERM_TARGET void cbc_decrypt(const aes_schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv)
{
    __m128i prev = load(iv);
    for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
        const __m128i c0 = load(in), c1 = load(in + 16);
        __m128i x[2] = {c0, c1};
        decrypt_n(x, ks.dec, ks.rounds);
        store(out, _mm_xor_si128(x[0], prev));
        store(out + 16, _mm_xor_si128(x[1], c0));
        prev = c1;
    }
    if (blocks) {
        __m128i x[1] = {load(in)};
        decrypt_n(x, ks.dec, ks.rounds);
        store(out, _mm_xor_si128(x[0], prev));
    }
}

// A batch: G chains side by side through the lanes (crypto/aes_lanes.h).
template <int G>
VPERM_TARGET void lanes_g(aes_lanes& l, int active, size_t steps, int rounds)
{
    __m128i c[G];
    const uint8_t* k[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        c[g] = _mm_load_si128(reinterpret_cast<const __m128i*>(l.chain[g]));
        k[g] = l.keys[0][g];
    }
    for (size_t s = 0; s < steps; ++s) {
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g)
            c[g] = _mm_xor_si128(c[g], load(l.lane[g].in + 16 * s));
        encrypt_n(c, k, sizeof l.keys[0], rounds);
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g)
            store(l.lane[g].out + 16 * s, c[g]);
    }
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        _mm_store_si128(reinterpret_cast<__m128i*>(l.chain[g]), c[g]);
        l.lane[g].in += 16 * steps;
        l.lane[g].out += 16 * steps;
    }
}

void lanes(aes_lanes& l, int active, size_t steps, int rounds)
{
    if (active == 1)
        lanes_g<1>(l, active, steps, rounds);
    else
        lanes_g<2>(l, active, steps, rounds);
}

void cbc_encrypt_batch(const aes_cbc_job* jobs, size_t n)
{
    aes_lanes_encrypt(jobs, n, 2, lanes);
}

void cbc_decrypt_batch(const aes_cbc_job* jobs, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (jobs[i].blocks)
            cbc_decrypt(*jobs[i].ks, jobs[i].in, jobs[i].out, jobs[i].blocks, jobs[i].iv);
}

const aes_engine vperm = {"vperm", encrypt_block, decrypt_block, cbc_encrypt, cbc_decrypt, cbc_encrypt_batch,
                          cbc_decrypt_batch};

} // namespace

const aes_engine* aes_engine_vperm()
{
    return cpu_x86_features().ssse3 ? &vperm : nullptr;
}

#else

const aes_engine* aes_engine_vperm()
{
    return nullptr;
}

#endif
