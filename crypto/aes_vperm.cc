#include "crypto/aes_core.h"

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

constexpr uint8_t no_log = 0xE0;

struct field_logs {
    uint8_t exp[16], log[16];
};

constexpr field_logs make_logs()
{
    field_logs f{};
    uint8_t power = 1; // x generates GF(16)'s multiplicative group
    for (int e = 0; e < 15; ++e, power = gf16_mul(power, 2)) {
        f.exp[e] = power;
        f.log[power] = uint8_t(e);
    }
    return f;
}

constexpr field_logs logs = make_logs();

constexpr uint8_t gf16_inv(uint8_t a) { return a ? logs.exp[(15 - logs.log[a]) % 15] : 0; }

// With t = a0 / a1, 1 / (a1*Y + a0) = (u(t)*Y + v(t)) / a1, where
// u(t) = 1 / (t^2 + t + lambda) and v(t) = (t + 1) * u(t): the quotient
// t first, then one table for each of u and v, then a second quotient.
constexpr uint8_t u_of(uint8_t t) { return gf16_inv(gf16_mul(t, t) ^ t ^ lambda); }
constexpr uint8_t v_of(uint8_t t) { return gf16_mul(t ^ 1, u_of(t)); }

constexpr uint8_t mod15(int v) { return uint8_t(((v % 15) + 15) % 15); }

// One direction of the cipher. The state between rounds is kept in the
// tower field, its bytes' low and high nibbles in two registers, with
// ShiftRows (or InvShiftRows) already applied: each round then goes from
// nibbles to the inverse's logarithms to the next round's nibbles without
// converting in between, which keeps the chain of dependent steps short.
struct direction {
    // Bytes into the tower: [low nibble of the result from the byte's low
    // nibble, ... from its high nibble, high nibble from low, from high].
    uint8_t into[4][16];
    // ShiftRows (or InvShiftRows) after rotating each column by k rows.
    uint8_t perm[4][16];
    // For rotation k, the next state's nibbles from the inverse's
    // logarithms: [low from h, low from l, high from h, high from l].
    uint8_t mid[4][4][16];
    // The last round's bytes from h and l.
    uint8_t last[2][16];
};

struct tables {
    direction enc, dec;
    uint8_t shift_rows[16], inv_shift_rows[16];
    // The inversion (see `invert`).
    uint8_t log[16], neg_log[16], neg_log_less15[16], log_u[16], log_v[16];
    uint8_t u0_neg_log[16], u0_neg_log_less15[16], v0_neg_log[16], v0_neg_log_less15[16];
};

// The state's byte 4c + r is row r of column c.
constexpr int shift_index(int i, int dir) { return 4 * ((i / 4 + 4 + dir * (i % 4)) % 4) + i % 4; }
constexpr int rot_index(int i, int k) { return 4 * (i / 4) + (i % 4 + k) % 4; }

constexpr void make_direction(direction& d, bool enc)
{
    // MixColumns' and InvMixColumns' multipliers of rows r, r+1, r+2, r+3.
    const uint8_t mult[2][4] = {{2, 3, 1, 1}, {14, 11, 13, 9}};
    for (int i = 0; i < 16; ++i) {
        // Decryption enters InvSubBytes through the inverse affine map; its
        // constant rides on the low nibble's table.
        const uint8_t lo = enc ? to_tower(uint8_t(i)) : to_tower(inv_affine(uint8_t(i)) ^ 0x05);
        const uint8_t hi = enc ? to_tower(uint8_t(i << 4)) : to_tower(inv_affine(uint8_t(i << 4)));
        d.into[0][i] = lo & 15;
        d.into[1][i] = hi & 15;
        d.into[2][i] = lo >> 4;
        d.into[3][i] = hi >> 4;
        for (int k = 0; k < 4; ++k)
            d.perm[k][i] = uint8_t(rot_index(shift_index(i, enc ? 1 : -1), k));
        if (i == 15)
            continue; // logarithms run to 14
        // The inverse's nibbles h and l, back in the AES field, through the
        // affine map (encryption only; its constant is added apart).
        uint8_t h = from_tower(uint8_t(logs.exp[i] << 4)), l = from_tower(logs.exp[i]);
        if (enc)
            h = affine(h), l = affine(l);
        d.last[0][i] = h;
        d.last[1][i] = l;
        for (int k = 0; k < 4; ++k) {
            uint8_t mh = aes_mul(h, mult[enc ? 0 : 1][k]), ml = aes_mul(l, mult[enc ? 0 : 1][k]);
            // The next round enters the tower the same way as above, minus
            // the constant, which its round key carries.
            mh = enc ? to_tower(mh) : to_tower(inv_affine(mh));
            ml = enc ? to_tower(ml) : to_tower(inv_affine(ml));
            d.mid[k][0][i] = mh & 15;
            d.mid[k][1][i] = ml & 15;
            d.mid[k][2][i] = mh >> 4;
            d.mid[k][3][i] = ml >> 4;
        }
    }
}

constexpr tables make_tables()
{
    tables t{};
    make_direction(t.enc, true);
    make_direction(t.dec, false);
    const int log_u0 = logs.log[u_of(0)], log_v0 = logs.log[v_of(0)];
    for (int i = 0; i < 16; ++i) {
        t.shift_rows[i] = uint8_t(shift_index(i, 1));
        t.inv_shift_rows[i] = uint8_t(shift_index(i, -1));
        const bool zero = i == 0;
        const int lg = logs.log[i];
        t.log[i] = zero ? no_log : uint8_t(lg);
        t.neg_log[i] = zero ? no_log : mod15(-lg);
        t.neg_log_less15[i] = zero ? no_log : uint8_t(mod15(-lg) - 15);
        t.u0_neg_log[i] = zero ? no_log : mod15(log_u0 - lg);
        t.u0_neg_log_less15[i] = zero ? no_log : uint8_t(mod15(log_u0 - lg) - 15);
        t.v0_neg_log[i] = zero ? no_log : mod15(log_v0 - lg);
        // 0, not no_log: `invert` fills this lane in for a1 = 0.
        t.v0_neg_log_less15[i] = zero ? 0 : uint8_t(mod15(log_v0 - lg) - 15);
        if (i < 15) {
            // Indexed by log t, relative to t = 0, which a missing logarithm
            // (pshufb's zero) stands for.
            const uint8_t u = u_of(logs.exp[i]), v = v_of(logs.exp[i]);
            t.log_u[i] = mod15(logs.log[u] - log_u0);
            t.log_v[i] = v ? mod15(logs.log[v] - log_v0) : no_log;
        }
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

VPERM_TARGET inline __m128i xor3(__m128i a, __m128i b, __m128i c) { return _mm_xor_si128(_mm_xor_si128(a, b), c); }

// The state's bytes in the tower field: low nibbles in p, high ones in q.
struct nibbles {
    __m128i p, q;
};

VPERM_TARGET inline nibbles into(const direction& d, __m128i x)
{
    const __m128i m = _mm_set1_epi8(15);
    const __m128i lo = _mm_and_si128(x, m), hi = _mm_and_si128(_mm_srli_epi16(x, 4), m);
    return {_mm_xor_si128(look(d.into[0], lo), look(d.into[1], hi)),
            _mm_xor_si128(look(d.into[2], lo), look(d.into[3], hi))};
}

// A sum of logarithms mod 15, given one addend in two forms: as it is and
// less 15. Bytes wrap, so the smaller of the two sums is the one reduced;
// an addend without a logarithm keeps bit 7 set in both.
VPERM_TARGET inline __m128i add_logs(__m128i a, __m128i b, __m128i b_less15)
{
    return _mm_min_epu8(_mm_add_epi8(a, b), _mm_add_epi8(a, b_less15));
}

// The logarithms of the inverse's nibbles h and l (no_log or above for 0).
// For a1 = 0 the quotients are undefined; there the byte is a0 alone and
// its inverse is l = 1 / a0, which the second addend of l's sum supplies:
// its table gives 0 at a1 = 0, log t is missing so the first addend is 0,
// and -log a0 is ORed in where a1 is 0.
VPERM_TARGET inline void invert(nibbles s, __m128i& h, __m128i& l)
{
    const __m128i log_t = add_logs(look(tab.log, s.p), look(tab.neg_log, s.q), look(tab.neg_log_less15, s.q));
    const __m128i a1_zero = _mm_cmpeq_epi8(s.q, _mm_setzero_si128());
    const __m128i v_less15 =
        _mm_or_si128(look(tab.v0_neg_log_less15, s.q), _mm_and_si128(look(tab.neg_log, s.p), a1_zero));
    h = add_logs(look(tab.log_u, log_t), look(tab.u0_neg_log, s.q), look(tab.u0_neg_log_less15, s.q));
    l = add_logs(look(tab.log_v, log_t), look(tab.v0_neg_log, s.q), v_less15);
}

// A middle round: the inversion, then the next state's nibbles as the sum
// over the four rotations of the column mix, each a table on the shifted
// and rotated logarithms; `key` is the next round key in the same form.
// The sums are added as balanced trees, so the eight lookups of a nibble
// cost three steps of the chain, not eight.
VPERM_TARGET inline nibbles middle(const direction& d, nibbles s, nibbles key)
{
    __m128i h, l;
    invert(s, h, l);
    __m128i p[4], q[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        const __m128i hk = _mm_shuffle_epi8(h, vec(d.perm[k])), lk = _mm_shuffle_epi8(l, vec(d.perm[k]));
        p[k] = _mm_xor_si128(look(d.mid[k][0], hk), look(d.mid[k][1], lk));
        q[k] = _mm_xor_si128(look(d.mid[k][2], hk), look(d.mid[k][3], lk));
    }
    return {_mm_xor_si128(_mm_xor_si128(_mm_xor_si128(p[0], p[1]), _mm_xor_si128(p[2], p[3])), key.p),
            _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(q[0], q[1]), _mm_xor_si128(q[2], q[3])), key.q)};
}

VPERM_TARGET inline __m128i last(const direction& d, nibbles s, __m128i key)
{
    __m128i h, l;
    invert(s, h, l);
    return xor3(key, look(d.last[0], h), look(d.last[1], l));
}

// A key schedule in the form the rounds take: round 0 as bytes, the middle
// rounds shifted and in the tower field with the direction's constant, the
// last as bytes with it.
struct round_keys {
    __m128i first, last;
    nibbles mid[14];
    int rounds;
};

VPERM_TARGET inline void prepare(round_keys& rk, bool enc, const uint8_t* k, size_t stride, int rounds)
{
    const direction& d = enc ? tab.enc : tab.dec;
    // The S-box's constant 0x63 passes MixColumns unchanged (2 + 3 + 1 + 1
    // is 1); decryption's constant sits in its `into` tables.
    const __m128i c = enc ? _mm_set1_epi8(0x63) : _mm_setzero_si128();
    const __m128i shift = vec(enc ? tab.shift_rows : tab.inv_shift_rows);
    rk.rounds = rounds;
    rk.first = load(k);
    for (int r = 1; r < rounds; ++r)
        rk.mid[r - 1] = into(d, _mm_xor_si128(_mm_shuffle_epi8(load(k + stride * r), shift), c));
    rk.last = _mm_xor_si128(load(k + stride * rounds), c);
}

// N blocks side by side, block i under keys[i]: one block's steps depend on
// each other, and more blocks fill the gaps.
template <int N>
VPERM_TARGET inline void run_n(bool enc, __m128i (&x)[N], const round_keys* const (&keys)[N])
{
    const direction& d = enc ? tab.enc : tab.dec;
    const __m128i shift = vec(enc ? tab.shift_rows : tab.inv_shift_rows);
    nibbles s[N];
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i)
        s[i] = into(d, _mm_shuffle_epi8(_mm_xor_si128(x[i], keys[i]->first), shift));
    for (int r = 0; r < keys[0]->rounds - 1; ++r) {
#pragma GCC unroll 4
        for (int i = 0; i < N; ++i)
            s[i] = middle(d, s[i], keys[i]->mid[r]);
    }
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i)
        x[i] = last(d, s[i], keys[i]->last);
}

VPERM_TARGET void encrypt_block(const aes_schedule& ks, const uint8_t* in, uint8_t* out)
{
    round_keys rk;
    prepare(rk, true, ks.enc, 16, ks.rounds);
    __m128i x[1] = {load(in)};
    const round_keys* const k[1] = {&rk};
    run_n(true, x, k);
    store(out, x[0]);
}

VPERM_TARGET void decrypt_block(const aes_schedule& ks, const uint8_t* in, uint8_t* out)
{
    round_keys rk;
    prepare(rk, false, ks.dec, 16, ks.rounds);
    __m128i x[1] = {load(in)};
    const round_keys* const k[1] = {&rk};
    run_n(false, x, k);
    store(out, x[0]);
}

VPERM_TARGET void cbc_encrypt(const aes_schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv)
{
    round_keys rk;
    prepare(rk, true, ks.enc, 16, ks.rounds);
    const round_keys* const k[1] = {&rk};
    __m128i c[1] = {load(iv)};
    for (; blocks; --blocks, in += 16, out += 16) {
        c[0] = _mm_xor_si128(c[0], load(in));
        run_n(true, c, k);
        store(out, c[0]);
    }
}

// N blocks at a time, the last few one by one; a turn reads all its
// ciphertext blocks before it writes plaintext, so in place is safe.
template <int N>
VPERM_TARGET inline __m128i cbc_decrypt_n(const round_keys& rk, const uint8_t* in, uint8_t* out, __m128i prev)
{
    __m128i c[N], x[N];
    const round_keys* k[N];
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
        x[i] = c[i] = load(in + 16 * i);
        k[i] = &rk;
    }
    run_n(false, x, k);
    store(out, _mm_xor_si128(x[0], prev));
#pragma GCC unroll 4
    for (int i = 1; i < N; ++i)
        store(out + 16 * i, _mm_xor_si128(x[i], c[i - 1]));
    return c[N - 1];
}

VPERM_TARGET void cbc_decrypt(const aes_schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv)
{
    round_keys rk;
    prepare(rk, false, ks.dec, 16, ks.rounds);
    __m128i prev = load(iv);
    for (; blocks >= 4; blocks -= 4, in += 64, out += 64)
        prev = cbc_decrypt_n<4>(rk, in, out, prev);
    for (; blocks; --blocks, in += 16, out += 16)
        prev = cbc_decrypt_n<1>(rk, in, out, prev);
}

// A batch: G chains side by side through the lanes (crypto/aes_lanes.h).
template <int G>
VPERM_TARGET void lanes_g(aes_lanes& l, int active, size_t steps, int rounds)
{
    round_keys rk[G];
    const round_keys* k[G];
    __m128i c[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        prepare(rk[g], true, l.keys[0][g], sizeof l.keys[0], rounds);
        k[g] = &rk[g];
        c[g] = _mm_load_si128(reinterpret_cast<const __m128i*>(l.chain[g]));
    }
    for (size_t s = 0; s < steps; ++s) {
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g)
            c[g] = _mm_xor_si128(c[g], load(l.lane[g].in + 16 * s));
        run_n(true, c, k);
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
    switch (active) {
    case 1: return lanes_g<1>(l, active, steps, rounds);
    case 2: return lanes_g<2>(l, active, steps, rounds);
    case 3: return lanes_g<3>(l, active, steps, rounds);
    default: return lanes_g<4>(l, active, steps, rounds);
    }
}

const aes_engine vperm = {"vperm", encrypt_block, decrypt_block, cbc_encrypt, cbc_decrypt, lanes, 4};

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
