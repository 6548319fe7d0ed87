#pragma once

// The decoder of the program's own PNG images: 8-bit RGB or RGBA, not
// interlaced, each IDAT chunk one complete zlib stream of at most 32768
// bytes. Anything else gives null. Plain functions, safe on any thread; the
// windows turn the decoded rows into pictures (client2/ui/win32).

#include <cstdint>
#include <memory>
#include <string>

// A decoded image: the rows top first, each one byte (the row's PNG filter
// type, kept after unfiltering) followed by width x channels samples in the
// order R, G, B (, A). Alpha is straight, not premultiplied.
struct png_image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t channels = 0; // 3 (RGB) or 4 (RGBA)
    std::unique_ptr<uint8_t[]> rows; // height x row_bytes()

    size_t row_bytes() const { return 1 + size_t(width) * channels; }
    size_t rows_size() const { return row_bytes() * height; }
    uint8_t filter(uint32_t y) const { return rows[y * row_bytes()]; }
    const uint8_t* pixels(uint32_t y) const { return rows.get() + y * row_bytes() + 1; }
};

// Delivers `count` bytes into `dst`, or skips them when `dst` is null; false
// when they cannot all be delivered or skipped.
using png_read_cb = bool (*)(void* dst, uint32_t count, void* context);

// Context of png_read_memory: the bytes not read yet.
struct png_memory_source {
    const uint8_t* data;
    size_t left;
};
bool png_read_memory(void* dst, uint32_t count, void* context);

// Context: a FILE* opened for reading in binary mode. A skip moves the file
// position, which succeeds past the end; the next read then fails.
bool png_read_file(void* dst, uint32_t count, void* context);

// The largest raw image (rows with their filter bytes) that the decoder
// allocates: far above any image of the program, far below what a crafted
// file could ask for.
constexpr uint64_t png_max_raw_size = 64u << 20;

std::unique_ptr<png_image> png_decode(png_read_cb read, void* context);

// png_decode over the memory and file readers.
std::unique_ptr<png_image> png_decode_memory(const void* data, size_t size);
std::unique_ptr<png_image> png_decode_file(const std::string& path);
