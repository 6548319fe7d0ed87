#include "crypto/aes_core.h"

#include <cstring>

#include <openssl/crypto.h>

// Every step here works on whole words with shifts, masks and XORs: the
// S-box is the multiplicative inverse in GF(2^8) followed by the affine map,
// computed arithmetically for all sixteen bytes of the state at once. That
// is slow next to the processor's instructions, but it is only the
// fallback, and it keeps secret-dependent memory accesses out of the cipher.
//
// The inverse is taken in an isomorphic tower field, GF(2^8) as
// GF(16)[Y] / (Y^2 + Y + 8) over GF(16) = GF(2)[x] / (x^4 + x + 1), where it
// costs a handful of GF(16) operations on nibbles instead of a long chain of
// GF(2^8) multiplications. A byte a1*Y + a0 is held as (a1 << 4) | a0. The
// map into the tower sends the AES generator to the tower element 0x20,
// a root of the AES polynomial x^8 + x^4 + x^3 + x + 1 there; the matrices
// below are the images of the eight basis bits, with the affine map folded
// into the way out (and its inverse into the way in, for InvSubBytes).

namespace {

constexpr uint64_t bit_per_byte = 0x0101010101010101ull;
constexpr uint64_t bit_per_nibble = 0x1111111111111111ull;
constexpr uint64_t low_nibbles = 0x0F0F0F0F0F0F0F0Full;

constexpr uint8_t to_tower[8] = {0x01, 0x20, 0x46, 0x4C, 0x3C, 0xD5, 0x34, 0xE5};
constexpr uint8_t from_tower[8] = {0x01, 0x5C, 0xE0, 0x50, 0xA2, 0x02, 0xB8, 0xDB};
// The affine map after leaving the tower (its constant 0x63 added apart).
constexpr uint8_t from_tower_affine[8] = {0x1F, 0xB2, 0xAB, 0x36, 0x52, 0x3E, 0x65, 0x60};
// The inverse affine map, then into the tower; the constant is the image of
// the inverse affine map's 0x05.
constexpr uint8_t inv_affine_to_tower[8] = {0x58, 0x9F, 0x98, 0x28, 0x76, 0x79, 0xF9, 0x92};
constexpr uint8_t inv_affine_to_tower_const = 0x47;

// GF(16) maps that are linear over GF(2): squaring, the fourth power, and
// squaring times 8 (the tower's constant).
constexpr uint8_t gf16_square[4] = {0x1, 0x4, 0x3, 0xC};
constexpr uint8_t gf16_fourth[4] = {0x1, 0x3, 0x5, 0xF};
constexpr uint8_t gf16_square_times_8[4] = {0x8, 0x6, 0xB, 0xA};

// A GF(2)-linear map of every byte, given the images of its eight bits.
inline uint64_t map_bytes(uint64_t a, const uint8_t (&images)[8])
{
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i)
        r ^= ((a >> i) & bit_per_byte) * images[i];
    return r;
}

// The same for every nibble.
inline uint64_t map_nibbles(uint64_t a, const uint8_t (&images)[4])
{
    uint64_t r = 0;
    for (int i = 0; i < 4; ++i)
        r ^= ((a >> i) & bit_per_nibble) * images[i];
    return r;
}

// GF(16) products of sixteen nibble pairs.
inline uint64_t gf16_mul(uint64_t a, uint64_t b)
{
    uint64_t r = 0;
    for (int i = 0; i < 4; ++i) {
        uint64_t bit = (b >> i) & bit_per_nibble;
        r ^= a & ((bit << 4) - bit); // 0xF where the bit is set
        uint64_t carry = (a >> 3) & bit_per_nibble;
        a = ((a << 1) & 0xEEEEEEEEEEEEEEEEull) ^ carry ^ (carry << 1); // x^4 = x + 1
    }
    return r;
}

// Inverts the sixteen tower-field bytes in p and q (0 stays 0). With
// d = 8*a1^2 + a1*a0 + a0^2, the inverse of a1*Y + a0 is
// (a1 / d) * Y + (a0 + a1) / d. The GF(16) work runs on the halves of both
// words together: p's in the low nibbles, q's in the high ones.
inline void tower_inverse(uint64_t& p, uint64_t& q)
{
    uint64_t a1 = ((p >> 4) & low_nibbles) | (q & ~low_nibbles);
    uint64_t a0 = (p & low_nibbles) | ((q << 4) & ~low_nibbles);
    uint64_t d = map_nibbles(a1, gf16_square_times_8) ^ gf16_mul(a1, a0) ^ map_nibbles(a0, gf16_square);
    // 1/d = d^14 = d^12 * d^2
    uint64_t d2 = map_nibbles(d, gf16_square);
    uint64_t d12 = map_nibbles(gf16_mul(d2, d), gf16_fourth);
    uint64_t inv = gf16_mul(d12, d2);
    uint64_t h = gf16_mul(a1, inv);
    uint64_t l = gf16_mul(a0 ^ a1, inv);
    p = ((h & low_nibbles) << 4) | (l & low_nibbles);
    q = (h & ~low_nibbles) | ((l >> 4) & low_nibbles);
}

inline void sub_bytes(uint64_t& p, uint64_t& q)
{
    p = map_bytes(p, to_tower);
    q = map_bytes(q, to_tower);
    tower_inverse(p, q);
    p = map_bytes(p, from_tower_affine) ^ (bit_per_byte * 0x63);
    q = map_bytes(q, from_tower_affine) ^ (bit_per_byte * 0x63);
}

inline void inv_sub_bytes(uint64_t& p, uint64_t& q)
{
    p = map_bytes(p, inv_affine_to_tower) ^ (bit_per_byte * inv_affine_to_tower_const);
    q = map_bytes(q, inv_affine_to_tower) ^ (bit_per_byte * inv_affine_to_tower_const);
    tower_inverse(p, q);
    p = map_bytes(p, from_tower);
    q = map_bytes(q, from_tower);
}

inline uint32_t xtime(uint32_t a) { return ((a & 0x7F7F7F7F) << 1) ^ (((a >> 7) & 0x01010101) * 0x1B); }

inline uint32_t load_be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline void store_be32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint32_t rotl32(uint32_t w, int k) { return (w << k) | (w >> (32 - k)); }

// A state column is one word, row 0 in the top byte. Rotating the word left
// by 8 brings row r+1 to row r, so b_r = 2a_r ^ 3a_(r+1) ^ a_(r+2) ^ a_(r+3)
// is the line below.
inline uint32_t mix_column(uint32_t w)
{
    uint32_t r8 = rotl32(w, 8);
    return xtime(w ^ r8) ^ r8 ^ rotl32(w, 16) ^ rotl32(w, 24);
}

// InvMixColumns is MixColumns after multiplying by 4x^2 + 5, that is after
// adding 4(a_r ^ a_(r+2)) to every row.
inline uint32_t inv_mix_column(uint32_t w)
{
    return mix_column(w ^ xtime(xtime(w ^ rotl32(w, 16))));
}

inline uint32_t sub_word(uint32_t w)
{
    uint64_t p = w, q = 0;
    sub_bytes(p, q);
    return uint32_t(p);
}

struct state {
    uint32_t c[4];

    void load(const uint8_t* in)
    {
        for (int i = 0; i < 4; ++i)
            c[i] = load_be32(in + 4 * i);
    }
    void store(uint8_t* out) const
    {
        for (int i = 0; i < 4; ++i)
            store_be32(out + 4 * i, c[i]);
    }
    void add_key(const uint8_t* rk)
    {
        for (int i = 0; i < 4; ++i)
            c[i] ^= load_be32(rk + 4 * i);
    }
    void sub(void (*f)(uint64_t&, uint64_t&))
    {
        uint64_t a = uint64_t(c[0]) << 32 | c[1];
        uint64_t b = uint64_t(c[2]) << 32 | c[3];
        f(a, b);
        c[0] = uint32_t(a >> 32);
        c[1] = uint32_t(a);
        c[2] = uint32_t(b >> 32);
        c[3] = uint32_t(b);
    }
    // Row r moves r columns left (ShiftRows) or right (InvShiftRows).
    void shift_rows(int dir)
    {
        uint32_t t[4];
        for (int i = 0; i < 4; ++i)
            t[i] = (c[i] & 0xFF000000) | (c[(i + dir * 1 + 4) & 3] & 0x00FF0000) |
                   (c[(i + dir * 2 + 8) & 3] & 0x0000FF00) | (c[(i + dir * 3 + 12) & 3] & 0x000000FF);
        memcpy(c, t, sizeof c);
    }
};

void encrypt_block(const aes_schedule& ks, const uint8_t* in, uint8_t* out)
{
    state s;
    s.load(in);
    s.add_key(ks.enc);
    for (int r = 1; r < ks.rounds; ++r) {
        s.sub(sub_bytes);
        s.shift_rows(1);
        for (auto& w : s.c)
            w = mix_column(w);
        s.add_key(ks.enc + 16 * r);
    }
    s.sub(sub_bytes);
    s.shift_rows(1);
    s.add_key(ks.enc + 16 * ks.rounds);
    s.store(out);
}

void decrypt_block(const aes_schedule& ks, const uint8_t* in, uint8_t* out)
{
    state s;
    s.load(in);
    s.add_key(ks.dec);
    for (int r = 1; r < ks.rounds; ++r) {
        s.sub(inv_sub_bytes);
        s.shift_rows(-1);
        for (auto& w : s.c)
            w = inv_mix_column(w);
        s.add_key(ks.dec + 16 * r);
    }
    s.sub(inv_sub_bytes);
    s.shift_rows(-1);
    s.add_key(ks.dec + 16 * ks.rounds);
    s.store(out);
}

void cbc_encrypt(const aes_schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv)
{
    uint8_t work[16];
    for (; blocks; --blocks, in += 16, out += 16) {
        for (int i = 0; i < 16; ++i)
            work[i] = in[i] ^ iv[i];
        encrypt_block(ks, work, out);
        iv = out;
    }
}

void cbc_decrypt(const aes_schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv)
{
    uint8_t prev[16], cur[16];
    memcpy(prev, iv, 16);
    for (; blocks; --blocks, in += 16, out += 16) {
        memcpy(cur, in, 16);
        decrypt_block(ks, cur, out);
        for (int i = 0; i < 16; ++i)
            out[i] ^= prev[i];
        memcpy(prev, cur, 16);
    }
}

} // namespace

const aes_engine aes_engine_portable = {"portable", encrypt_block, decrypt_block, cbc_encrypt, cbc_decrypt, nullptr, 0};

void aes_expand_key(aes_schedule& ks, const uint8_t* key, size_t key_len)
{
    const int nk = key_len == 16 ? 4 : key_len == 24 ? 6 : 8;
    ks.rounds = nk + 6;
    const int words = 4 * (ks.rounds + 1);
    uint32_t w[60] = {};
    for (int i = 0; i < nk; ++i)
        w[i] = load_be32(key + 4 * i);
    uint32_t rcon = 0x01;
    for (int i = nk; i < words; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0) {
            t = sub_word(rotl32(t, 8)) ^ (rcon << 24);
            rcon = xtime(rcon) & 0xFF;
        } else if (nk > 6 && i % nk == 4) {
            t = sub_word(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    for (int i = 0; i < words; ++i)
        store_be32(ks.enc + 4 * i, w[i]);

    const int last = ks.rounds;
    for (int r = 0; r <= last; ++r) {
        for (int j = 0; j < 4; ++j) {
            uint32_t k = w[4 * (last - r) + j];
            if (r != 0 && r != last)
                k = inv_mix_column(k);
            store_be32(ks.dec + 16 * r + 4 * j, k);
        }
    }
    OPENSSL_cleanse(w, sizeof w);
}
