#pragma once

// The keystream and seed header of the obfuscated stream (obf_pipe). Each
// direction of a connection starts with a 4-byte header that disguises the
// sender's 28-bit seed; every later byte is XORed with a keystream that a
// multiplicative congruential generator makes from that seed. This hides the
// framing of the native server connection from the wire; it is not a cipher
// (the messages inside are protected on their own).
//
// Protocol constants, the same on every peer (README.md lists them):
// - modulus 2^31 - 1, a prime, so that every non-zero state < 2^31 - 1 lies
//   on one cycle when the multiplier is a primitive root;
// - multiplier 1693706415, a primitive root modulo 2^31 - 1 (the tests check
//   it against every prime factor of 2^31 - 2), so the period is 2^31 - 2;
// - header addend 0x6B2D9E47 and the byte mixing of `obf_header`.
//
// A header that reads as a big-endian number below 65536 marks a plain
// stream (it is the length word of a first frame), so no seed may give such
// a header; see `obf_header` for the proof.

#include <cstddef>
#include <cstdint>

struct obf_params {
    uint32_t multiplier;
    uint32_t addend;
};

// The values above. The engine may take others from its settings; both ends
// of a connection must use the same.
extern const obf_params obf_default_params;

constexpr uint32_t obf_modulus = 0x7FFFFFFF;

// Whether `p` keeps the guarantees above: a multiplier in 2 .. 2^31 - 2 (that
// it is a primitive root is the chooser's business; any such value still
// gives a working, if shorter, stream) and an addend whose top byte is 0x01
// to 0xEF, which the header proof needs.
bool obf_params_usable(const obf_params& p);

// The 4-byte header (as a big-endian number) for a 28-bit seed. For every
// seed below 2^28, zero included, the result is at least 65536.
uint32_t obf_header(uint32_t seed, const obf_params& p);
// The seed back from a header: obf_seed(obf_header(s)) == s for s < 2^28.
uint32_t obf_seed(uint32_t header, const obf_params& p);

// One direction's keystream position: the generator state and how many bytes
// of that state's word are still unused (its last `count` bytes, most
// significant first). A fresh stream has the seed as its state and count 0,
// so the seed itself is never used as key: its successor supplies the first
// four key bytes, the next successor the next four, however the data is cut.
struct obf_stream {
    uint32_t state = 0;
    uint8_t count = 0;
    uint32_t multiplier = 0;

    // XORs `n` bytes in place with the next `n` key bytes.
    void apply(uint8_t* p, size_t n);
    // Moves on by `n` key bytes without using them.
    void skip(size_t n);
    uint32_t next(uint32_t s) const;
};
