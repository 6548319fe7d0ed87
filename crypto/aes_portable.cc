#include "crypto/aes_core.h"

#include <cstring>

#include <openssl/crypto.h>

// Every step here works on whole words with shifts, masks and XORs: the
// S-box is the multiplicative inverse in GF(2^8) followed by the affine map,
// computed for eight bytes at once in a 64-bit word. That is slow next to
// the processor's instructions, but it is only the fallback, and it keeps
// secret-dependent memory accesses out of the cipher.

namespace {

constexpr uint64_t lanes = 0x0101010101010101ull;

// Multiplication by x in every byte.
inline uint64_t xtime(uint64_t a)
{
    return ((a & 0x7F7F7F7F7F7F7F7Full) << 1) ^ (((a >> 7) & lanes) * 0x1B);
}

inline uint64_t gf_mul(uint64_t a, uint64_t b)
{
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i) {
        r ^= a & (((b >> i) & lanes) * 0xFF);
        a = xtime(a);
    }
    return r;
}

// Squaring is linear in GF(2^8): bit i moves to x^(2i), reduced.
inline uint64_t gf_square(uint64_t a)
{
    constexpr uint8_t x2i[8] = {0x01, 0x04, 0x10, 0x40, 0x1B, 0x6C, 0xAB, 0x9A};
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i)
        r ^= ((a >> i) & lanes) * x2i[i];
    return r;
}

// a^254, the inverse of a (and 0 for 0).
inline uint64_t gf_inverse(uint64_t a)
{
    uint64_t a2 = gf_square(a);
    uint64_t a3 = gf_mul(a2, a);
    uint64_t a12 = gf_square(gf_square(a3));
    uint64_t a15 = gf_mul(a12, a3);
    uint64_t a240 = gf_square(gf_square(gf_square(gf_square(a15))));
    return gf_mul(gf_mul(a240, a12), a2);
}

// Rotates the bits of every byte left by k.
inline uint64_t rotl_bytes(uint64_t a, int k)
{
    uint64_t high = lanes * ((0xFFu << k) & 0xFF);
    uint64_t low = lanes * (0xFFu >> (8 - k));
    return ((a << k) & high) | ((a >> (8 - k)) & low);
}

inline uint64_t sub_bytes(uint64_t a)
{
    uint64_t b = gf_inverse(a);
    return b ^ rotl_bytes(b, 1) ^ rotl_bytes(b, 2) ^ rotl_bytes(b, 3) ^ rotl_bytes(b, 4) ^ (lanes * 0x63);
}

inline uint64_t inv_sub_bytes(uint64_t a)
{
    return gf_inverse(rotl_bytes(a, 1) ^ rotl_bytes(a, 3) ^ rotl_bytes(a, 6) ^ (lanes * 0x05));
}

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

inline uint32_t xtime32(uint32_t w) { return ((w & 0x7F7F7F7F) << 1) ^ (((w >> 7) & 0x01010101) * 0x1B); }

// A state column is one word, row 0 in the top byte. Rotating the word left
// by 8 brings row r+1 to row r, so b_r = 2a_r ^ 3a_(r+1) ^ a_(r+2) ^ a_(r+3)
// is the line below.
inline uint32_t mix_column(uint32_t w)
{
    uint32_t r8 = rotl32(w, 8);
    return xtime32(w ^ r8) ^ r8 ^ rotl32(w, 16) ^ rotl32(w, 24);
}

// InvMixColumns is MixColumns after multiplying by 4x^2 + 5, that is after
// adding 4(a_r ^ a_(r+2)) to every row.
inline uint32_t inv_mix_column(uint32_t w)
{
    return mix_column(w ^ xtime32(xtime32(w ^ rotl32(w, 16))));
}

inline uint32_t sub_word(uint32_t w) { return uint32_t(sub_bytes(w)); }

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
    void sub(uint64_t (*f)(uint64_t))
    {
        uint64_t a = f(uint64_t(c[0]) << 32 | c[1]);
        uint64_t b = f(uint64_t(c[2]) << 32 | c[3]);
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
            t[i] = (c[i] & 0xFF000000) | (c[(i + dir * 1 + 4) & 3] & 0x00FF0000) | (c[(i + dir * 2 + 8) & 3] & 0x0000FF00) |
                   (c[(i + dir * 3 + 12) & 3] & 0x000000FF);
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

const aes_engine aes_engine_portable = {"portable", encrypt_block, decrypt_block, cbc_encrypt, cbc_decrypt};

void aes_expand_key(aes_schedule& ks, const uint8_t* key, size_t key_len)
{
    const int nk = int(key_len / 4);
    ks.rounds = nk + 6;
    const int words = 4 * (ks.rounds + 1);
    uint32_t w[60];
    for (int i = 0; i < nk; ++i)
        w[i] = load_be32(key + 4 * i);
    uint32_t rcon = 0x01;
    for (int i = nk; i < words; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0) {
            t = sub_word(rotl32(t, 8)) ^ (rcon << 24);
            rcon = uint32_t(xtime(rcon) & 0xFF);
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
