#pragma once

// The lanes that carry a batch's CBC chains through an engine, side by
// side; the engines' own use, not an interface. A lane holds one packet's
// chain at a time; when its packet ends, the next one waiting takes its
// place, so packets of different lengths keep every lane busy until the
// batch runs dry. A kernel then runs the first `active` lanes for `steps`
// blocks each; `steps` never exceeds what any of them has left.
//
// The round keys of lane i, round r, sit at keys[r][i], so the keys of
// lanes i..i+3 for one round are one 64-byte vector and a kernel loads the
// round key of two or four packets with one instruction.

#include <cstddef>
#include <cstdint>

#include "crypto/aes_batch.h"

struct aes_lane {
    const uint8_t* in;
    uint8_t* out;
    size_t left; // blocks still to do
};

struct aes_lanes {
    static constexpr int max = 32;
    alignas(64) uint8_t keys[15][max][16];
    alignas(64) uint8_t chain[max][16]; // the last ciphertext block, or the IV
    aes_lane lane[max];
    // Whose keys each slot of `keys` holds: a packet under the same key as
    // the one before it in that lane (one tunnel's packets) copies none.
    const aes_schedule* holds[max];
};

// Runs `active` lanes (at most the kernel's width) for `steps` blocks: each
// block is XORed into the lane's chain and encrypted under its keys, and the
// result goes to `out` and becomes the chain. Advances `in` and `out`; the
// caller counts `left` down.
using aes_lane_kernel = void (*)(aes_lanes& l, int active, size_t steps, int rounds);

// Encrypts the jobs through `kernel`, keeping up to `width` (at most
// aes_lanes::max) lanes in flight. Jobs with keys of different lengths run
// in separate passes, since a kernel runs one round count for all its lanes.
void aes_lanes_encrypt(const aes_cbc_job* jobs, size_t n, int width, aes_lane_kernel kernel);
