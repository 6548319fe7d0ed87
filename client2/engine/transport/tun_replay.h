#pragma once

// The tunnel's 64-packet replay window: `top` is the highest sequence
// number accepted, bit k of `map` stands for the numbers equal to k modulo
// 64 among the 64 numbers up to `top`.

#include <cstdint>

// The check before the MAC: true for a number equal to `top`, more than 63
// below it, or below it with its bit set.
bool replay_seen(uint32_t top, uint64_t map, uint32_t seq);
// After the MAC: moves the window to a higher number (clearing the bits of
// the numbers that leave it) and marks `seq`; false when it was marked
// already or lies below the window.
bool replay_accept(uint32_t& top, uint64_t& map, uint32_t seq);
