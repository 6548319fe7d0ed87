#include "crypto/aes_core.h"

#include "crypto/aes_lanes.h"
#include "crypto/cpu_x86.h"

// AES on SSSE3 without AES instructions and without tables in memory that
// secret data indexes: pshufb looks up sixteen bytes at once in a 16-entry
// table held in a register, so a lookup by a secret nibble costs the same
// whatever the nibble. Every GF(2)-linear map of a nibble is one lookup;
// the S-box's inversion in GF(2^8) is not linear and runs in an isomorphic
// tower field, GF(2^8) = GF(16)[Y] / (Y^2 + aY + a), where x = i*Y + k
// has the norm N = a*i^2 + a*i*k + k^2 and the inverse
// (i*Y + (a*i + k)) / N. For a linear form l = alpha*i + beta*k,
//
//     N / l = m + 1 / (A/k + B/i),   m = (a/alpha)*i + k/beta,
//
// with constants A and B, so l / N, a component of the inverse, takes two
// levels of nibble inversions (pshufb lookups) with XORs between them and
// no multiplication of two unknowns. Two forms, a*i + k and a*i + b*k,
// give both components. An inverse of 0 is "infinity", a lookup result
// with bit 7 set: it survives XORs with nibbles, and pshufb turns an index
// with bit 7 set into 0, which is 1/infinity; the forms' special cases at
// i = 0 or k = 0 come out right that way, and compile-time checks below
// hold the whole inversion against the field for all 256 bytes.
//
// The processor here needs two cycles for each dependent vector step, so
// the chain of dependent steps per round is what CBC encryption (one block
// waiting on the one before) costs. To keep it short, the state between
// rounds is never a byte: it is two registers of nibbles, the tower
// coordinates i and k of the next S-box input ("views"), built directly by
// the round's output tables, so no byte is ever split into nibbles inside
// the rounds. A round is then: the inversion (lookup, XOR, lookup, XOR),
// the output lookups, which fold the S-box's affine map, MixColumns'
// multipliers and the next round's way into the tower into one table per
// multiplier, view and half, and MixColumns' rotations and the round key,
// nine steps in all. ShiftRows is never done: the state's bytes stay where
// the rounds leave them, the rotations of each round are permuted to match
// (they repeat every four rounds), and the round keys are prepared in the
// same order. Only the way in and the way out are bytes.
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

constexpr uint8_t gf16_inv(uint8_t a)
{
    for (uint8_t y = 1; y < 16; ++y)
        if (gf16_mul(a, y) == 1)
            return y;
    return 0;
}

constexpr uint8_t gf16_div(uint8_t a, uint8_t b) { return gf16_mul(a, gf16_inv(b)); }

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

// The smallest a for which Y^2 + aY + a has no root in GF(16), so that the
// tower is a field.
constexpr uint8_t find_a()
{
    for (uint8_t a = 1; a < 16; ++a) {
        bool root = false;
        for (uint8_t y = 0; y < 16; ++y)
            root |= (gf16_mul(y, y) ^ gf16_mul(a, y) ^ a) == 0;
        if (!root)
            return a;
    }
    return 0;
}

constexpr uint8_t tw_a = find_a();
static_assert(tw_a != 0);

// The second linear form a*i + b*k: b neither 0 nor 1, and its constant
// c = a + a/b + b not 0.
constexpr uint8_t form_c(uint8_t b) { return tw_a ^ gf16_div(tw_a, b) ^ b; }

constexpr uint8_t find_b()
{
    for (uint8_t b = 2; b < 16; ++b)
        if (form_c(b) != 0)
            return b;
    return 0;
}

constexpr uint8_t tw_b = find_b();
static_assert(tw_b != 0);
constexpr uint8_t tw_c = form_c(tw_b);

constexpr uint8_t tower_mul(uint8_t x, uint8_t y)
{
    const uint8_t x1 = x >> 4, x0 = x & 15, y1 = y >> 4, y0 = y & 15;
    const uint8_t hh = gf16_mul(x1, y1); // Y^2 = aY + a
    const uint8_t hi = gf16_mul(tw_a, hh) ^ gf16_mul(x1, y0) ^ gf16_mul(x0, y1);
    const uint8_t lo = gf16_mul(tw_a, hh) ^ gf16_mul(x0, y0);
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

struct iso {
    uint8_t to[256], from[256];
};

constexpr iso make_iso()
{
    iso m{};
    const uint8_t beta = find_beta();
    for (int v = 0; v < 256; ++v) {
        uint8_t r = 0, power = 1;
        for (int i = 0; i < 8; ++i, power = tower_mul(power, beta))
            if ((v >> i) & 1)
                r ^= power;
        m.to[v] = r;
        m.from[r] = uint8_t(v);
    }
    return m;
}

constexpr iso tower = make_iso();
static_assert(tower.to[aes_mul(0x57, 0x83)] == tower_mul(tower.to[0x57], tower.to[0x83]));
static_assert(tower.from[tower.to[0xC1]] == 0xC1 && tower.from[0] == 0);

constexpr uint8_t rotl8(uint8_t b, int k) { return uint8_t(b << k | b >> (8 - k)); }

// The S-box's affine map without its constant 0x63, and the inverse map
// (whose constant is 0x05).
constexpr uint8_t affine(uint8_t b) { return b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4); }
constexpr uint8_t inv_affine(uint8_t b) { return rotl8(b, 1) ^ rotl8(b, 3) ^ rotl8(b, 6); }
static_assert(inv_affine(affine(0x9D)) == 0x9D);

// ---- The inversion's tables ----

constexpr uint8_t infinity = 0x80;

// n -> scale / n, with 1/0 infinity.
constexpr uint8_t scaled_inv(uint8_t scale, uint8_t n) { return n ? gf16_mul(scale, gf16_inv(n)) : infinity; }

struct inversion {
    // u1 = a/k + 1/i and u2 = (a/c)/k + (b/c)/i; the second term of
    // m2 = i + k/b; the inverse, for 1/i and then for 1/u.
    uint8_t a_k[16], ac_k[16], bc_i[16], k_b[16], inv[16];
    // Parts of the inverse (tower bytes) from io = 1/u1 + i + k and from
    // jo = 1/u2 + m2, which are N over the two forms.
    uint8_t from_io[16], from_jo[16];
};

constexpr inversion make_inversion()
{
    inversion t{};
    const uint8_t s = gf16_inv(1 ^ tw_b), inv_a = gf16_inv(tw_a);
    for (uint8_t n = 0; n < 16; ++n) {
        t.a_k[n] = scaled_inv(tw_a, n);
        t.ac_k[n] = scaled_inv(gf16_div(tw_a, tw_c), n);
        t.bc_i[n] = scaled_inv(gf16_div(tw_b, tw_c), n);
        t.k_b[n] = gf16_div(n, tw_b);
        t.inv[n] = scaled_inv(1, n);
        // io and jo are never 0 (only N is, at x = 0, where both come out
        // infinite); their inverses are (a*i + k)/N and (a*i + b*k)/N, so
        // k/N = (1/io + 1/jo) / (1 + b), i/N = (1/io + k/N) / a, and the
        // low nibble of the inverse is 1/io.
        const uint8_t r = n ? gf16_inv(n) : 0;
        const uint8_t k_n = gf16_mul(r, s);
        t.from_io[n] = uint8_t(gf16_mul(r ^ k_n, inv_a) << 4 | r);
        t.from_jo[n] = uint8_t(gf16_mul(k_n, inv_a) << 4);
    }
    return t;
}

alignas(16) constexpr inversion inv_tab = make_inversion();

// pshufb on one byte.
constexpr uint8_t look1(const uint8_t (&t)[16], uint8_t index) { return (index & 0x80) ? 0 : t[index & 15]; }

struct io_jo {
    uint8_t io, jo;
};

constexpr io_jo invert1(uint8_t x)
{
    const inversion& t = inv_tab;
    const uint8_t i = x >> 4, k = x & 15;
    const uint8_t u1 = look1(t.a_k, k) ^ look1(t.inv, i), u2 = look1(t.ac_k, k) ^ look1(t.bc_i, i);
    return {uint8_t(look1(t.inv, u1) ^ i ^ k), uint8_t(look1(t.inv, u2) ^ i ^ look1(t.k_b, k))};
}

constexpr bool inversion_holds()
{
    for (int y = 0; y < 256; ++y) {
        const io_jo o = invert1(tower.to[y]);
        const uint8_t z = tower.from[look1(inv_tab.from_io, o.io) ^ look1(inv_tab.from_jo, o.jo)];
        if (y ? aes_mul(uint8_t(y), z) != 1 : z != 0)
            return false;
    }
    return true;
}

static_assert(inversion_holds());

// ---- The two directions ----

// The state's byte 4c + r (row r of column c) sits, after t rounds, at
// position 4((c + t*r) mod 4) + r for encryption (ShiftRows left undone)
// and 4((c - t*r) mod 4) + r for decryption.
constexpr int position(bool enc, int t, int b)
{
    const int c = b / 4, r = b % 4;
    return 4 * ((c + (enc ? t : 4 * 3 - t) * r) % 4) + r;
}

struct direction {
    // A byte of the state into the views of the S-box input: [view][half],
    // view 0 the tower's low nibble k, 1 the high one i; half 0 indexed by
    // the byte's low nibble, 1 by its high one.
    uint8_t entry[2][2][16];
    // The next views from io and jo for each of MixColumns' multipliers:
    // [multiplier][view][io, jo].
    uint8_t mid[4][2][2][16];
    // The last round's bytes from io and jo.
    uint8_t last[2][16];
    // For each round count mod 4: the round's rotations by 1, 2, 3 rows
    // (pshufb indexes), and the orders into and out of that round's layout.
    uint8_t rot[4][4][16];
    uint8_t into_layout[4][16], out_of_layout[4][16];
    // Decryption's inverse affine constant in the tower, as views.
    uint8_t entry_const[2][16];
};

constexpr direction make_direction(bool enc)
{
    direction d{};
    const uint8_t mult[2][4] = {{2, 3, 1, 1}, {14, 11, 13, 9}};
    auto into = [enc](uint8_t y) { return tower.to[enc ? y : inv_affine(y)]; };
    auto out = [enc](uint8_t z) { return enc ? affine(z) : z; };
    for (int n = 0; n < 16; ++n) {
        for (int h = 0; h < 2; ++h) {
            const uint8_t e = into(uint8_t(h ? n << 4 : n));
            d.entry[0][h][n] = e & 15;
            d.entry[1][h][n] = e >> 4;
            // The part of S-box output (before its constant) that io
            // (h = 0) or jo (h = 1) gives.
            const uint8_t z = out(tower.from[h ? inv_tab.from_jo[n] : inv_tab.from_io[n]]);
            d.last[h][n] = z;
            for (int m = 0; m < 4; ++m) {
                const uint8_t next = into(aes_mul(z, mult[enc ? 0 : 1][m]));
                d.mid[m][0][h][n] = next & 15;
                d.mid[m][1][h][n] = next >> 4;
            }
        }
        const uint8_t c = tower.to[0x05];
        d.entry_const[0][n] = enc ? 0 : c & 15;
        d.entry_const[1][n] = enc ? 0 : c >> 4;
    }
    for (int t = 0; t < 4; ++t)
        for (int b = 0; b < 16; ++b) {
            const int p = position(enc, t, b);
            d.into_layout[t][p] = uint8_t(b);
            d.out_of_layout[t][b] = uint8_t(p);
            for (int k = 0; k < 4; ++k)
                d.rot[t][k][p] = uint8_t(position(enc, t, (b & ~3) | ((b + k) & 3)));
        }
    return d;
}

alignas(16) constexpr direction enc_tab = make_direction(true);
alignas(16) constexpr direction dec_tab = make_direction(false);

// ---- Sixteen bytes at a time ----

#define VPERM_TARGET __attribute__((target("ssse3")))

VPERM_TARGET inline __m128i vec(const uint8_t (&t)[16]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(t)); }

VPERM_TARGET inline __m128i look(const uint8_t (&t)[16], __m128i index) { return _mm_shuffle_epi8(vec(t), index); }

VPERM_TARGET inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

VPERM_TARGET inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

VPERM_TARGET inline __m128i x(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }

// A sum the compiler must take as it stands: it regroups chains of XORs
// freely, and a regrouped tree can wait on its latest operand for one more
// step each round.
VPERM_TARGET inline __m128i sum(__m128i v)
{
    asm("" : "+x"(v));
    return v;
}

// The S-box input's tower coordinates, one nibble a byte.
struct views {
    __m128i k, i;
};

// Bytes (in the layout they are in) into views.
VPERM_TARGET inline views entry(const direction& d, __m128i y)
{
    const __m128i m = _mm_set1_epi8(15);
    const __m128i lo = _mm_and_si128(y, m), hi = _mm_and_si128(_mm_srli_epi16(y, 4), m);
    return {x(x(look(d.entry[0][0], lo), look(d.entry[0][1], hi)), vec(d.entry_const[0])),
            x(x(look(d.entry[1][0], lo), look(d.entry[1][1], hi)), vec(d.entry_const[1]))};
}

// io and jo from the views: two lookups deep, an XOR after each.
VPERM_TARGET inline void invert(views s, __m128i& io, __m128i& jo)
{
    const inversion& t = inv_tab;
    const __m128i u1 = x(look(t.a_k, s.k), look(t.inv, s.i));
    const __m128i u2 = x(look(t.ac_k, s.k), look(t.bc_i, s.i));
    io = x(look(t.inv, u1), sum(x(s.i, s.k)));
    jo = x(look(t.inv, u2), sum(x(s.i, look(t.k_b, s.k))));
}

VPERM_TARGET inline __m128i pair(const uint8_t (&t)[2][16], __m128i io, __m128i jo)
{
    return x(look(t[0], io), look(t[1], jo));
}

VPERM_TARGET inline __m128i rotate(__m128i v, const uint8_t (&r)[16]) { return _mm_shuffle_epi8(v, vec(r)); }

// One view of the next state: the four terms of the column mix, rotated,
// and the round key, summed as a balanced tree.
template <bool Enc>
VPERM_TARGET inline __m128i mix_view(const direction& d, int v, __m128i io, __m128i jo, __m128i key,
                                     const uint8_t (&rot)[4][16])
{
    const __m128i t0 = pair(d.mid[0][v], io, jo), t1 = pair(d.mid[1][v], io, jo), t2 = pair(d.mid[2][v], io, jo);
    const __m128i t3 = Enc ? t2 : pair(d.mid[3][v], io, jo);
    return x(sum(x(sum(x(t0, key)), rotate(t1, rot[1]))), sum(x(rotate(t2, rot[2]), rotate(t3, rot[3]))));
}

// A round with MixColumns, leaving the state in layout `layout`.
template <bool Enc>
VPERM_TARGET inline views middle(views s, const views& key, int layout)
{
    const direction& d = Enc ? enc_tab : dec_tab;
    __m128i io, jo;
    invert(s, io, jo);
    return {mix_view<Enc>(d, 0, io, jo, key.k, d.rot[layout]), mix_view<Enc>(d, 1, io, jo, key.i, d.rot[layout])};
}

// A schedule prepared for the rounds: the middle rounds' keys as views in
// their rounds' layouts, for a first round in layout 0 and in layout 2
// (CBC encryption carries the layout from one block to the next, and a
// block of 10 or 14 rounds moves it by 2).
struct prepared {
    views mid[2][14]; // [start / 2][round - 1]
    __m128i first;    // round key 0, as bytes
    // The last round key in the last round's layout, as bytes: alone, and
    // with round key 0 added for the next block (encryption).
    __m128i last[2], link[2];
    int rounds;
};

// `k` holds rounds + 1 keys, 16 bytes apart by `stride`.
template <bool Enc>
VPERM_TARGET inline void prepare(prepared& p, const uint8_t* k, size_t stride, int rounds, int starts)
{
    const direction& d = Enc ? enc_tab : dec_tab;
    // Encryption's S-box constant 0x63 passes MixColumns unchanged (2 + 3
    // + 1 + 1 is 1) and rides on the next round key; decryption's sits in
    // the entry.
    const __m128i c = Enc ? _mm_set1_epi8(0x63) : _mm_setzero_si128();
    p.rounds = rounds;
    p.first = load(k);
    const __m128i last = x(load(k + stride * size_t(rounds)), c);
    for (int s = 0; s < starts; ++s) {
        for (int r = 1; r < rounds; ++r) {
            const __m128i kr = x(load(k + stride * size_t(r)), c);
            p.mid[s][r - 1] = entry(d, _mm_shuffle_epi8(kr, vec(d.into_layout[(2 * s + r) & 3])));
        }
        const __m128i into = vec(d.into_layout[(2 * s + rounds) & 3]);
        p.last[s] = _mm_shuffle_epi8(last, into);
        p.link[s] = _mm_shuffle_epi8(x(last, p.first), into);
    }
}

// The rounds after the first S-box input's views, up to io and jo of the
// last round; `start` is the layout (0 or 2) of the first.
template <bool Enc>
VPERM_TARGET inline void run(const prepared& p, views& s, int start, __m128i& io, __m128i& jo)
{
    for (int r = 1; r < p.rounds; ++r)
        s = middle<Enc>(s, p.mid[start / 2][r - 1], (start + r) & 3);
    invert(s, io, jo);
}

// The last round's bytes in AES order.
template <bool Enc>
VPERM_TARGET inline __m128i finish(const prepared& p, int start, __m128i io, __m128i jo)
{
    const direction& d = Enc ? enc_tab : dec_tab;
    const __m128i y = x(pair(d.last, io, jo), p.last[start / 2]);
    return _mm_shuffle_epi8(y, vec(d.out_of_layout[(start + p.rounds) & 3]));
}

template <bool Enc>
VPERM_TARGET void one_block(const aes_schedule& ks, const uint8_t* in, uint8_t* out)
{
    const direction& d = Enc ? enc_tab : dec_tab;
    prepared p;
    prepare<Enc>(p, Enc ? ks.enc : ks.dec, 16, ks.rounds, 1);
    views s = entry(d, x(load(in), p.first));
    __m128i io, jo;
    run<Enc>(p, s, 0, io, jo);
    store(out, finish<Enc>(p, 0, io, jo));
}

VPERM_TARGET void encrypt_block(const aes_schedule& ks, const uint8_t* in, uint8_t* out)
{
    one_block<true>(ks, in, out);
}

VPERM_TARGET void decrypt_block(const aes_schedule& ks, const uint8_t* in, uint8_t* out)
{
    one_block<false>(ks, in, out);
}

// One CBC chain, `blocks` long (at least one), from `chain` (the IV).
// From one block to the next the chain stays in views: the last round's
// output tables for multiplier 1 give the next block's first S-box input
// straight away, plus the plaintext and keys, which wait ready.
VPERM_TARGET inline void cbc_chain(const prepared& p, const uint8_t* in, uint8_t* out, size_t blocks, __m128i chain)
{
    const direction& d = enc_tab;
    views s = entry(d, x(x(load(in), chain), p.first));
    int start = 0;
    for (;;) {
        __m128i io, jo;
        run<true>(p, s, start, io, jo);
        store(out, finish<true>(p, start, io, jo));
        if (--blocks == 0)
            break;
        in += 16;
        out += 16;
        const int next = (start + p.rounds) & 3;
        const views pt = entry(d, x(_mm_shuffle_epi8(load(in), vec(d.into_layout[next])), p.link[start / 2]));
        s = {x(pair(d.mid[2][0], io, jo), pt.k), x(pair(d.mid[2][1], io, jo), pt.i)};
        start = next;
    }
}

VPERM_TARGET void cbc_encrypt(const aes_schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv)
{
    if (!blocks)
        return;
    prepared p;
    prepare<true>(p, ks.enc, 16, ks.rounds, 2);
    cbc_chain(p, in, out, blocks, load(iv));
}

// N blocks at a time, the last few one by one; a turn reads all its
// ciphertext blocks before it writes plaintext, so in place is safe.
template <int N>
VPERM_TARGET inline __m128i cbc_decrypt_n(const prepared& p, const uint8_t* in, uint8_t* out, __m128i prev)
{
    const direction& d = dec_tab;
    __m128i c[N], io[N], jo[N];
    views s[N];
#pragma GCC unroll 4
    for (int n = 0; n < N; ++n) {
        c[n] = load(in + 16 * n);
        s[n] = entry(d, x(c[n], p.first));
    }
    for (int r = 1; r < p.rounds; ++r) {
#pragma GCC unroll 4
        for (int n = 0; n < N; ++n)
            s[n] = middle<false>(s[n], p.mid[0][r - 1], r & 3);
    }
#pragma GCC unroll 4
    for (int n = 0; n < N; ++n) {
        invert(s[n], io[n], jo[n]);
        store(out + 16 * n, x(finish<false>(p, 0, io[n], jo[n]), n ? c[n - 1] : prev));
    }
    return c[N - 1];
}

VPERM_TARGET void cbc_decrypt(const aes_schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv)
{
    prepared p;
    prepare<false>(p, ks.dec, 16, ks.rounds, 1);
    __m128i prev = load(iv);
    for (; blocks >= 4; blocks -= 4, in += 64, out += 64)
        prev = cbc_decrypt_n<4>(p, in, out, prev);
    for (; blocks; --blocks, in += 16, out += 16)
        prev = cbc_decrypt_n<1>(p, in, out, prev);
}

// A batch: G chains side by side through the lanes (crypto/aes_lanes.h),
// each under its own keys, one round of every chain after another so that
// the chains fill each other's waits.
template <int G>
VPERM_TARGET void lanes_g(aes_lanes& l, size_t steps, int rounds)
{
    const direction& d = enc_tab;
    prepared p[G];
    views s[G];
    __m128i io[G], jo[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        prepare<true>(p[g], l.keys[0][g], sizeof l.keys[0], rounds, 2);
        const __m128i chain = _mm_load_si128(reinterpret_cast<const __m128i*>(l.chain[g]));
        s[g] = entry(d, x(x(load(l.lane[g].in), chain), p[g].first));
    }
    int start = 0;
    for (size_t step = 0;;) {
        for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 4
            for (int g = 0; g < G; ++g)
                s[g] = middle<true>(s[g], p[g].mid[start / 2][r - 1], (start + r) & 3);
        }
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            invert(s[g], io[g], jo[g]);
            store(l.lane[g].out + 16 * step, finish<true>(p[g], start, io[g], jo[g]));
        }
        if (++step == steps)
            break;
        const int next = (start + rounds) & 3;
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            const __m128i in = _mm_shuffle_epi8(load(l.lane[g].in + 16 * step), vec(d.into_layout[next]));
            const views pt = entry(d, x(in, p[g].link[start / 2]));
            s[g] = {x(pair(d.mid[2][0], io[g], jo[g]), pt.k), x(pair(d.mid[2][1], io[g], jo[g]), pt.i)};
        }
        start = next;
    }
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        l.lane[g].in += 16 * steps;
        l.lane[g].out += 16 * steps;
        _mm_store_si128(reinterpret_cast<__m128i*>(l.chain[g]), load(l.lane[g].out - 16));
    }
}

void lanes(aes_lanes& l, int active, size_t steps, int rounds)
{
    if (!steps)
        return;
    switch (active) {
    case 1: return lanes_g<1>(l, steps, rounds);
    case 2: return lanes_g<2>(l, steps, rounds);
    case 3: return lanes_g<3>(l, steps, rounds);
    default: return lanes_g<4>(l, steps, rounds);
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
