/*
 * Packs rows of RGB or RGBA samples into a complete PNG held in memory. Each row is filtered five
 * ways into a trial buffer, the cheapest result goes into one raw buffer, zlib packs that buffer
 * as a single stream, and the signature and three chunks are written out around it. No state
 * outlives a call, and bad arguments, a zlib error and an oversized stream end alike in an empty
 * vector.
 */
#include "client2/ui/png/png_write.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <zlib.h>

#include "client2/ui/png/png_filter.h"

namespace {

constexpr size_t max_written_idat = 32768;

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    // High byte first, the order PNG requires: 13 goes out as 00 00 00 0D.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void put_chunk(std::vector<uint8_t>& out, std::string_view type, const uint8_t* data, size_t size)
{
    put32(out, uint32_t(size));
    // Taken after the length is written, because the CRC covers the type and the data but not the
    // length.
    size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data, data + size);
    uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
    put32(out, uint32_t(crc));
}

// Filters one row with type f into out (filter byte first).
void filter_row(uint8_t f, const uint8_t* row, const uint8_t* above, size_t n, size_t bpp, uint8_t* out)
{
    out[0] = f;
    // Neighbours come from the unfiltered rows, since a decoder has already restored them when it
    // undoes this byte. With 3 bytes per pixel, byte 4 has byte 1 as its left neighbour.
    for (size_t i = 0; i < n; ++i) {
        uint8_t a = i >= bpp ? row[i - bpp] : 0;
        uint8_t b = above ? above[i] : 0;
        uint8_t c = above && i >= bpp ? above[i - bpp] : 0;
        // The cast wraps modulo 256: sample 5 with prediction 10 is stored as 251, which cost then
        // counts as -5, magnitude 5.
        out[1 + i] = uint8_t(row[i] - png_predict(f, a, b, c));
    }
}

// The usual heuristic: the filtered bytes as signed values, smallest sum of
// magnitudes wins.
uint64_t cost(const uint8_t* filtered, size_t n)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += uint64_t(std::abs(int(int8_t(filtered[1 + i]))));
    return sum;
}

} // namespace

std::vector<uint8_t> png_encode(uint32_t width, uint32_t height, uint8_t channels, const uint8_t* samples,
                                size_t stride)
{
    if ((channels != 3 && channels != 4) || width == 0 || height == 0)
        return {};
    const size_t n = size_t(width) * channels;
    // One filter byte precedes each row: 2 RGB pixels take 7 bytes.
    std::vector<uint8_t> raw((n + 1) * height);
    std::vector<uint8_t> trial(n + 1);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = samples + y * stride;
        const uint8_t* above = y ? samples + (y - 1) * stride : nullptr;
        uint8_t* best = raw.data() + y * (n + 1);
        uint64_t best_cost = UINT64_MAX;
        for (uint8_t f = 0; f <= 4; ++f) {
            filter_row(f, row, above, n, channels, trial.data());
            uint64_t c = cost(trial.data(), n);
            // A tie keeps the lower filter type, so an all-zero row stays with 0.
            if (c < best_cost) {
                best_cost = c;
                memcpy(best, trial.data(), n + 1);
            }
        }
    }

    // Capacity on entry to compress2, actual length afterwards; packed itself keeps its full size,
    // so the chunk must be written with packed_size.
    uLongf packed_size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK ||
        packed_size > max_written_idat)
        return {};

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t ihdr[13];
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = uint8_t(width >> (24 - 8 * i));
        ihdr[4 + i] = uint8_t(height >> (24 - 8 * i));
    }
    ihdr[8] = 8;                       // bits per sample
    ihdr[9] = channels == 4 ? 6 : 2;   // colour type: RGBA or RGB
    ihdr[10] = ihdr[11] = ihdr[12] = 0; // deflate, adaptive filters, not interlaced
    put_chunk(out, "IHDR", ihdr, sizeof ihdr);
    put_chunk(out, "IDAT", packed.data(), packed_size);
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}
