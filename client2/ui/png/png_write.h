#pragma once

// The program's own PNG writer, in the one form its decoder reads: 8-bit RGB
// or RGBA, not interlaced, a single IDAT chunk that holds one zlib stream of
// at most 32768 bytes. The image generator writes every skin image with it.
// Plain functions, safe on any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

// Encodes `height` rows of width x channels samples (R, G, B (, A)), the
// first at `samples`, each `stride` bytes after the one before. Each row gets
// the filter that leaves the smallest sum of sample differences. Empty when
// channels is not 3 or 4, a size is 0, or the compressed rows would not fit
// one chunk of 32768 bytes.
std::vector<uint8_t> png_encode(uint32_t width, uint32_t height, uint8_t channels, const uint8_t* samples,
                                size_t stride);
