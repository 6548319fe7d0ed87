/*
 * Builds PNG files for tests from raw samples: rows are filtered, compressed into a zlib stream
 * and wrapped in chunks behind the signature. png_fixture::bytes writes the fields as they stand
 * and checks nothing, so a test can assemble an invalid file whose chunk lengths and CRCs still
 * match their contents.
 */
#include "client2/ui/png_fixture.h"

#include <zlib.h>

#include <random>

#include "client2/ui/png/png_filter.h"

namespace {

std::string be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

} // namespace

std::string png_chunk(const std::string& type, const std::string& data)
{
    // The CRC covers the type and the data but not the length.
    std::string body = type + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return be32(uint32_t(data.size())) + body + be32(uint32_t(crc));
}

std::string zlib_stream(const std::string& raw, int level)
{
    // compressBound gives the worst case; compress2 replaces size with the bytes written, and the
    // resize drops the rest.
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), level);
    out.resize(size);
    return out;
}

std::string png_filter_rows(const std::vector<uint8_t>& samples, uint32_t width, uint32_t height,
                            uint8_t channels, const std::vector<uint8_t>& filters)
{
    const size_t n = size_t(width) * channels;
    std::string out;
    for (uint32_t y = 0; y < height; ++y) {
        // filters must not be empty, since its size is the divisor.
        const uint8_t f = filters[y % filters.size()];
        const uint8_t* row = samples.data() + y * n;
        const uint8_t* above = y ? row - n : nullptr;
        out += char(f);
        for (size_t i = 0; i < n; ++i) {
            // The neighbours are samples of the same channel: left, above and upper left. Outside
            // the image they count as 0.
            uint8_t a = i >= channels ? row[i - channels] : 0;
            uint8_t b = above ? above[i] : 0;
            uint8_t c = above && i >= channels ? above[i - channels] : 0;
            // Predicted from the raw samples, not the filtered ones, and kept modulo 256: 3 - 10
            // becomes 249.
            out += char(uint8_t(row[i] - png_predict(f, a, b, c)));
        }
    }
    return out;
}

png_fixture png_fixture::of(const std::vector<uint8_t>& samples, uint32_t width, uint32_t height, uint8_t channels)
{
    png_fixture f;
    f.width = width;
    f.height = height;
    f.colour = channels == 4 ? 6 : 2;
    f.idat.push_back(zlib_stream(png_filter_rows(samples, width, height, channels, {0})));
    return f;
}

std::string png_fixture::bytes() const
{
    std::string out = "\x89PNG\r\n\x1A\n";
    std::string ihdr = be32(width) + be32(height);
    ihdr += char(depth);
    ihdr += char(colour);
    ihdr += char(compression);
    ihdr += char(filter);
    ihdr += char(interlace);
    out += png_chunk("IHDR", ihdr);
    for (const std::string& c : before)
        out += c;
    for (const std::string& d : idat)
        out += png_chunk("IDAT", d);
    if (iend)
        out += png_chunk("IEND", "");
    return out;
}

std::vector<uint8_t> noise(size_t n, uint32_t seed)
{
    // The C++ standard fixes the output of mt19937, so a seed gives the same bytes on each
    // platform.
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out)
        b = uint8_t(rng());
    return out;
}
