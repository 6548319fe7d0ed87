#pragma once

// Counts the program's heap allocations (every operator new) while
// `alloc_counting` is set, so a benchmark can show that its hot path
// allocates nothing. The replacement operators live in alloc_count.cc.

#include <atomic>
#include <cstdint>

extern std::atomic<bool> alloc_counting;
extern std::atomic<uint64_t> alloc_count;
