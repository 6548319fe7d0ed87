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

// A kernel (aes_lane_kernel) runs `active` lanes (at most the engine's
// lane_width) for `steps` blocks: each block is XORed into the lane's chain
// and encrypted under its keys, and the result goes to `out` and becomes
// the chain. It advances `in` and `out`; the caller counts `left` down.

// Encrypts the jobs through `kernel`, keeping up to `width` (at most
// aes_lanes::max) lanes in flight. Jobs with keys of different lengths run
// in separate passes, since a kernel runs one round count for all its lanes.
void aes_lanes_encrypt(const aes_cbc_job* jobs, size_t n, int width, aes_lane_kernel kernel);

// The engines' entry for each key length: the round count is a template
// argument of their functions, so the round loops unroll and the round
// keys stay in registers.
template <aes_cbc_fn F10, aes_cbc_fn F12, aes_cbc_fn F14>
void aes_cbc_by_rounds(const aes_schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv)
{
    switch (ks.rounds) {
    case 10: return F10(ks, in, out, blocks, iv);
    case 12: return F12(ks, in, out, blocks, iv);
    default: return F14(ks, in, out, blocks, iv);
    }
}
