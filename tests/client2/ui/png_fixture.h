#pragma once

// Test fixtures of the PNG decoder: PNG files assembled chunk by chunk, so a
// test can change any header field, split or damage the image data, or
// leave a chunk out; and rows filtered by hand with each filter type.

#include <cstdint>
#include <string>
#include <vector>

// One chunk record: length, type, data and the CRC (by zlib's crc32).
std::string png_chunk(const std::string& type, const std::string& data);

// zlib's stream of the bytes at the given level.
std::string zlib_stream(const std::string& raw, int level = 9);

// Rows of width x channels samples, filtered with filters[y % size] each:
// the filter byte, then the filtered samples.
std::string png_filter_rows(const std::vector<uint8_t>& samples, uint32_t width, uint32_t height,
                            uint8_t channels, const std::vector<uint8_t>& filters);

struct png_fixture {
    uint32_t width = 1;
    uint32_t height = 1;
    uint8_t depth = 8;
    uint8_t colour = 6; // 2 RGB, 6 RGBA
    uint8_t compression = 0;
    uint8_t filter = 0;
    uint8_t interlace = 0;
    std::vector<std::string> before;  // whole chunks between IHDR and the image data
    std::vector<std::string> idat;    // the IDAT chunks' data
    bool iend = true;

    // An image of these samples (filter None) in one IDAT.
    static png_fixture of(const std::vector<uint8_t>& samples, uint32_t width, uint32_t height, uint8_t channels);
    std::string bytes() const;
};

// Deterministic noise for image and stream data.
std::vector<uint8_t> noise(size_t n, uint32_t seed);
