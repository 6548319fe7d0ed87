#pragma once

// Deterministic test bytes for the crypto tests.

#include <cstddef>
#include <string>

// `n` bytes that look random and are the same for the same seed.
std::string pattern(size_t n, unsigned seed);
