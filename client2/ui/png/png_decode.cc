#include "client2/ui/png/png_decode.h"

#include <cstring>
#include <new>
#include <vector>

#include "client2/ui/png/inflate.h"
#include "client2/ui/png/png_filter.h"
#include "platform/file.h"

namespace {

constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t max_idat = 32768;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Undoes the filters in place, top row first; false for a filter type above 4.
bool unfilter(png_image& img)
{
    const size_t bpp = img.channels, n = img.row_bytes() - 1;
    const uint8_t* above = nullptr;
    for (uint32_t y = 0; y < img.height; ++y) {
        uint8_t* row = img.rows.get() + y * img.row_bytes();
        const uint8_t f = row[0];
        if (f > 4)
            return false;
        uint8_t* s = row + 1;
        for (size_t i = 0; i < n && f != 0; ++i) {
            uint8_t a = i >= bpp ? s[i - bpp] : 0;
            uint8_t b = above ? above[i] : 0;
            uint8_t c = above && i >= bpp ? above[i - bpp] : 0;
            s[i] = uint8_t(s[i] + png_predict(f, a, b, c));
        }
        above = s;
    }
    return true;
}

// The image block as far as the header fixes it; rows are allocated at the
// first IDAT chunk.
bool read_header(png_read_cb read, void* context, png_image& img, uint64_t& raw_size)
{
    uint8_t h[33];
    if (!read(h, sizeof h, context))
        return false;
    if (memcmp(h, signature, 8) != 0 || be32(h + 8) != 13 || memcmp(h + 12, "IHDR", 4) != 0)
        return false;
    uint8_t depth = h[24], colour = h[25];
    if (depth != 8 || (colour & 3) != 2 || h[26] != 0 || h[27] != 0 || h[28] != 0)
        return false;
    img.width = be32(h + 16);
    img.height = be32(h + 20);
    img.channels = colour & 4 ? 4 : 3;
    raw_size = (1 + uint64_t(img.width) * img.channels) * img.height;
    // The block must be addressable by 32 bits, and a file may not make the
    // program allocate more than any of its own images could need.
    return raw_size <= 0xFFFFFFFFu && raw_size <= png_max_raw_size;
}

} // namespace

bool png_read_memory(void* dst, uint32_t count, void* context)
{
    auto* m = static_cast<png_memory_source*>(context);
    if (count > m->left)
        return false;
    if (dst)
        memcpy(dst, m->data, count);
    m->data += count;
    m->left -= count;
    return true;
}

bool png_read_file(void* dst, uint32_t count, void* context)
{
    FILE* f = static_cast<FILE*>(context);
    if (dst)
        return fread(dst, 1, count, f) == count;
    return fseeko(f, off_t(count), SEEK_CUR) == 0;
}

std::unique_ptr<png_image> png_decode(png_read_cb read, void* context)
{
    auto img = std::make_unique<png_image>();
    uint64_t raw_size = 0;
    if (!read_header(read, context, *img, raw_size))
        return nullptr;

    std::vector<uint8_t> work;
    bool have_rows = false;
    uint32_t fill = 0;
    for (;;) {
        uint8_t ch[8];
        if (!read(ch, sizeof ch, context))
            return nullptr;
        uint32_t length = be32(ch);
        if (memcmp(ch + 4, "IDAT", 4) == 0) {
            if (length > max_idat || length < 6)
                return nullptr;
            work.resize(length + 4);
            if (!read(work.data(), length + 4, context))
                return nullptr;
            // A zlib header: deflate, a window of at most 32 KiB, no preset
            // dictionary. Its check bits and the trailing Adler-32 are not
            // verified.
            if ((work[0] & 0x0F) != 8 || work[0] >> 4 > 7 || work[1] & 0x20)
                return nullptr;
            if (!have_rows) {
                // Not cleared: an image is returned only when the data
                // filled every row.
                img->rows.reset(new (std::nothrow) uint8_t[size_t(raw_size)]);
                if (!img->rows)
                    return nullptr;
                have_rows = true;
            }
            uint32_t out = uint32_t(raw_size) - fill;
            uint32_t in = length - 2;
            if (rfc1951::inflate(img->rows.get() + fill, out, work.data() + 2, in) != rfc1951::INFLATE_ok ||
                in + 6 != length)
                return nullptr;
            fill += out;
            continue;
        }
        // Any other chunk is skipped with its CRC; the length and the CRC go
        // separately, so no length can wrap the count.
        if (!read(nullptr, length, context) || !read(nullptr, 4, context))
            return nullptr;
        if (memcmp(ch + 4, "IEND", 4) == 0)
            break;
    }
    // Rows that the image data left unfilled would be unfiltered from
    // nothing; such an image is refused rather than shown half made.
    if (!have_rows || fill != raw_size || !unfilter(*img))
        return nullptr;
    return img;
}

std::unique_ptr<png_image> png_decode_memory(const void* data, size_t size)
{
    png_memory_source m{static_cast<const uint8_t*>(data), size};
    return png_decode(png_read_memory, &m);
}

std::unique_ptr<png_image> png_decode_file(const std::string& path)
{
    FILE* f = os_fopen(path, "rb");
    if (!f)
        return nullptr;
    auto img = png_decode(png_read_file, f);
    fclose(f);
    return img;
}
