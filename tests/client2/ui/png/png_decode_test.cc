/*
 * Checks the PNG decoder against files built in memory, and the PNG writer against the decoder. A
 * typical case starts from png_fixture::of, which gives a valid image, changes header fields or
 * chunks, has it assembled into bytes, may then patch single bytes, and decodes the result.
 * Accepted images are compared sample by sample through samples_of; refused ones must come back
 * null. The accepting and refusing cases are tables whose rows carry one callback for the fixture
 * stage, one for the byte stage, or null where a stage is left alone.
 */
#include "client2/ui/png/png_decode.h"

#include <gtest/gtest.h>

#include <cstring>

#include "client2/ui/png_fixture.h"
#include "client2/ui/png/png_write.h"
#include "support/temp_dir.h"

namespace {

// The size goes along with the pointer because PNG data contains NUL bytes and cannot be measured
// as a C string.
std::unique_ptr<png_image> decode(const std::string& bytes) { return png_decode_memory(bytes.data(), bytes.size()); }

std::vector<uint8_t> samples_of(const png_image& img)
{
    std::vector<uint8_t> out;
    // row_bytes() counts the filter byte in front of the samples, while pixels(y) points just past
    // it. For 13 RGB pixels that is 40 bytes and 39 samples.
    for (uint32_t y = 0; y < img.height; ++y)
        out.insert(out.end(), img.pixels(y), img.pixels(y) + img.row_bytes() - 1);
    return out;
}

// Each filter type on its own and all of them mixed, in RGB and RGBA, undo
// to the samples they were made from; the filter bytes stay in the block.
TEST(png_decode, unfilters_every_filter_type)
{
    // Filters 2 to 4 also meet the first row, which has no row above it. In the mixed set the
    // seven rows use 4, 3, 2, 1, 0, 4, 3, so rows are also undone from a row above that had
    // another filter.
    const std::vector<std::vector<uint8_t>> filter_sets = {{0}, {1}, {2}, {3}, {4}, {4, 3, 2, 1, 0}};
    for (uint8_t channels : {3, 4})
        for (const auto& filters : filter_sets) {
            const uint32_t w = 13, h = 7;
            std::vector<uint8_t> samples = noise(w * h * channels, channels * 10 + filters[0]);
            png_fixture f = png_fixture::of(samples, w, h, channels);
            // Replaces the unfiltered stream that of() made; the header fields stay as they are.
            f.idat = {zlib_stream(png_filter_rows(samples, w, h, channels, filters))};
            auto img = decode(f.bytes());
            // The casts print the values as numbers; a uint8_t would be streamed as a character.
            ASSERT_TRUE(img) << int(channels) << " " << int(filters[0]);
            EXPECT_EQ(img->width, w);
            EXPECT_EQ(img->height, h);
            EXPECT_EQ(img->channels, channels);
            EXPECT_EQ(samples_of(*img), samples);
            for (uint32_t y = 0; y < h; ++y)
                EXPECT_EQ(img->filter(y), filters[y % filters.size()]);
        }
}

TEST(png_decode, reads_the_project_writer_and_files)
{
    for (uint8_t channels : {3, 4}) {
        const uint32_t w = 57, h = 31;
        std::vector<uint8_t> samples(w * h * channels);
        // Neighbouring bytes always differ, and the cast wraps at 256: i = 4 gives 28 / 5 + 1 x 40
        // = 45.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = uint8_t(i * 7 / 5 + (i % 3) * 40);
        std::vector<uint8_t> png = png_encode(w, h, channels, samples.data(), w * channels);
        ASSERT_FALSE(png.empty());
        auto img = png_decode_memory(png.data(), png.size());
        ASSERT_TRUE(img);
        EXPECT_EQ(samples_of(*img), samples);

        temp_dir dir;
        temp_dir::write(dir.file("a.png"), std::string(png.begin(), png.end()));
        auto from_file = png_decode_file(dir.file("a.png"));
        ASSERT_TRUE(from_file);
        EXPECT_EQ(samples_of(*from_file), samples);
        // A file that ends inside a skipped chunk: the skip succeeds past the
        // end, the next read does not.
        png_fixture f = png_fixture::of(samples, w, h, channels);
        f.before = {png_chunk("tEXt", std::string(100, 'c'))};
        // 33 bytes are the signature (8) and the IHDR chunk (4 + 4 + 13 + 4). The next 50 hold the
        // 8-byte tEXt header and 42 of its 100 data bytes.
        temp_dir::write(dir.file("b.png"), f.bytes().substr(0, 33 + 50));
        EXPECT_FALSE(png_decode_file(dir.file("b.png")));
        EXPECT_FALSE(png_decode_file(dir.file("missing.png")));
    }
}

TEST(png_decode, accepts_what_it_may_ignore)
{
    const std::vector<uint8_t> samples = noise(4 * 6 * 4, 3);
    // Six rows of 1 + 4 x 4 bytes make 102, so the case that halves them puts three whole rows, 51
    // bytes, into each stream.
    const std::string rows = png_filter_rows(samples, 4, 6, 4, {0});
    struct row {
        const char* name;
        // Runs before the file is assembled, so chunk lengths and CRCs are computed from what it
        // sets.
        void (*fixture)(png_fixture&, const std::string& rows);
        // Patches the assembled file. Byte 29 is the first CRC byte of IHDR, after 8 + 4 + 4 + 13
        // others. The last 12 bytes are the IEND chunk and the 4 before them the CRC of IDAT, so
        // size - 12 - 5 is the last byte of the Adler-32.
        void (*bytes)(std::string&);
    } table[] = {
        {"ancillary and palette chunks", [](png_fixture& f, const std::string&) {
             // The explicit lengths keep the NUL bytes; a plain literal would end at the first one
             // and leave gAMA empty.
             f.before = {png_chunk("gAMA", std::string("\0\0\xB1\x8F", 4)), png_chunk("PLTE", "abc"),
                         png_chunk("tEXt", std::string("k\0v", 3))};
         }, nullptr},
        {"a wrong CRC", nullptr, [](std::string& b) { b[29] ^= 0x55; }},
        {"a wrong Adler-32", nullptr, [](std::string& b) { b[b.size() - 12 - 5] ^= 0x55; }},
        {"two IDAT chunks of a stream each", [](png_fixture& f, const std::string& r) {
             size_t half = r.size() / 2;
             f.idat = {zlib_stream(r.substr(0, half)), zlib_stream(r.substr(half))};
         }, nullptr},
        {"chunks after IEND", nullptr, [](std::string& b) { b += png_chunk("zzzz", "anything"); }},
    };
    for (const row& r : table) {
        png_fixture f = png_fixture::of(samples, 4, 6, 4);
        if (r.fixture)
            r.fixture(f, rows);
        std::string b = f.bytes();
        if (r.bytes)
            r.bytes(b);
        auto img = decode(b);
        ASSERT_TRUE(img) << r.name;
        EXPECT_EQ(samples_of(*img), samples) << r.name;
    }
}

TEST(png_decode, rejects_what_it_does_not_read)
{
    const std::vector<uint8_t> samples = noise(5 * 3 * 4, 4);
    // Three rows of 1 + 5 x 4 bytes make 63. The cases for unfilled rows and for too much data
    // miss that by one byte each way, with 62 and 64.
    const std::string rows = png_filter_rows(samples, 5, 3, 4, {0});
    // The raw size case catches 32-bit arithmetic: a width of 0x40000000 times 4 channels wraps to
    // 0, so a row would seem to need 1 byte and all eight rows 8 bytes, which would pass a size
    // limit.
    struct row {
        const char* name;
        // Three cases change the two zlib header bytes: 0x77 has 7 instead of deflate's 8 in its
        // low four bits, 0x88 asks for a 64 KiB window in its high four, and 0x20 in the second
        // byte is the flag for a preset dictionary.
        void (*fixture)(png_fixture&, const std::string& rows);
        // Byte 1 is the P of the signature, bytes 8 to 11 are the length of IHDR with the lowest
        // byte last, and byte 12 starts its type. A cut at 30 leaves one CRC byte of IHDR; one at
        // 33 + 5 leaves five of the next chunk's eight header bytes.
        void (*bytes)(std::string&);
    } table[] = {
        {"palette", [](png_fixture& f, const std::string&) { f.colour = 3; }, nullptr},
        {"grey", [](png_fixture& f, const std::string&) { f.colour = 0; }, nullptr},
        {"grey with alpha", [](png_fixture& f, const std::string&) { f.colour = 4; }, nullptr},
        {"16 bits", [](png_fixture& f, const std::string&) { f.depth = 16; }, nullptr},
        {"interlaced", [](png_fixture& f, const std::string&) { f.interlace = 1; }, nullptr},
        {"compression method 1", [](png_fixture& f, const std::string&) { f.compression = 1; }, nullptr},
        {"filter method 1", [](png_fixture& f, const std::string&) { f.filter = 1; }, nullptr},
        {"signature", nullptr, [](std::string& b) { b[1] = 'p'; }},
        {"header length 14", nullptr, [](std::string& b) { b[11] = 14; }},
        {"first chunk not IHDR", nullptr, [](std::string& b) { b[12] = 'i'; }},
        {"IDAT above 32768", [](png_fixture& f, const std::string& r) { f.idat = {zlib_stream(r) + std::string(32768, 0)}; },
         nullptr},
        {"IDAT below 6", [](png_fixture& f, const std::string&) { f.idat = {"\x78\x9C\x03\x00\x01"}; }, nullptr},
        {"no deflate in the zlib header", [](png_fixture& f, const std::string& r) { f.idat = {zlib_stream(r)}; f.idat[0][0] = 0x77; },
         nullptr},
        {"a window above 32 KiB", [](png_fixture& f, const std::string& r) { f.idat = {zlib_stream(r)}; f.idat[0][0] = char(0x88); },
         nullptr},
        {"a preset dictionary", [](png_fixture& f, const std::string& r) { f.idat = {zlib_stream(r)}; f.idat[0][1] |= 0x20; },
         nullptr},
        {"one stream split over two IDATs", [](png_fixture& f, const std::string& r) {
             // PNG lets one stream span several IDAT chunks, but this decoder wants a complete
             // stream in each, so half a stream is an error.
             std::string z = zlib_stream(r);
             f.idat = {z.substr(0, z.size() / 2), z.substr(z.size() / 2)};
         }, nullptr},
        {"bytes after the checksum", [](png_fixture& f, const std::string& r) { f.idat = {zlib_stream(r) + "x"}; }, nullptr},
        {"a damaged stream", [](png_fixture& f, const std::string& r) {
             // Level 0 stores the rows in a raw block, whose length is followed by its complement.
             // One flipped bit makes the two disagree, which an inflater must refuse.
             f.idat = {zlib_stream(r, 0)};
             f.idat[0][4] ^= 0x01; // a stored block's complement
         }, nullptr},
        {"rows left unfilled", [](png_fixture& f, const std::string& r) { f.idat = {zlib_stream(r.substr(0, r.size() - 1))}; },
         nullptr},
        {"more data than rows", [](png_fixture& f, const std::string& r) { f.idat = {zlib_stream(r + "x")}; }, nullptr},
        {"filter type 5", [](png_fixture& f, const std::string& r) {
             std::string bad = r;
             // The first byte of the rows is the filter byte of row 0; PNG defines types 0 to 4.
             bad[0] = 5;
             f.idat = {zlib_stream(bad)};
         }, nullptr},
        {"no IEND", [](png_fixture& f, const std::string&) { f.iend = false; }, nullptr},
        {"IEND before IDAT", [](png_fixture& f, const std::string&) { f.before = {png_chunk("IEND", "")}; }, nullptr},
        {"raw size above 32 bits", [](png_fixture& f, const std::string&) { f.width = 0x40000000; f.height = 8; }, nullptr},
        {"cut in the header", nullptr, [](std::string& b) { b.resize(30); }},
        {"cut in a chunk header", nullptr, [](std::string& b) { b.resize(33 + 5); }},
    };
    // The unchanged image must decode, or the refusals below would prove nothing about the change
    // each case makes.
    ASSERT_TRUE(decode(png_fixture::of(samples, 5, 3, 4).bytes()));
    for (const row& r : table) {
        png_fixture f = png_fixture::of(samples, 5, 3, 4);
        if (r.fixture)
            r.fixture(f, rows);
        std::string b = f.bytes();
        if (r.bytes)
            r.bytes(b);
        EXPECT_FALSE(decode(b)) << r.name;
    }
}

// A file may ask for any size; above 64 MiB of rows the decoder stops after
// the header, before it allocates or reads anything more.
TEST(png_decode, refuses_huge_images_before_reading_on)
{
    struct counting {
        png_memory_source m;
        int reads = 0;
    };
    auto reader = [](void* dst, uint32_t n, void* ctx) {
        auto* c = static_cast<counting*>(ctx);
        ++c->reads;
        return png_read_memory(dst, n, &c->m);
    };
    png_fixture f = png_fixture::of({1, 2, 3, 4}, 1, 1, 4);
    // Only the header claims this size; the image data is still that of one pixel. The rows would
    // need 16385 x 4096 = 67112960 bytes, 4096 more than 64 MiB.
    f.width = 4096;
    f.height = 4096; // (1 + 4096 x 4) x 4096 bytes: just above 64 MiB
    std::string b = f.bytes();
    counting c{{reinterpret_cast<const uint8_t*>(b.data()), b.size()}};
    EXPECT_FALSE(png_decode(reader, &c));
    // One read covers the signature and IHDR together; a second would mean that the decoder went
    // on past the size check.
    EXPECT_EQ(c.reads, 1);

    // (1 + 4095 x 4) x 4096 = 67096576 bytes, 12288 under the bound.
    f.width = 4095; // below the bound: read on (to find no image data)
    f.idat.clear();
    b = f.bytes();
    // c points into the buffer of b, which the assignment above may have replaced, so the source
    // must be rebuilt. This also resets the read count.
    c = counting{{reinterpret_cast<const uint8_t*>(b.data()), b.size()}};
    EXPECT_FALSE(png_decode(reader, &c));
    EXPECT_GT(c.reads, 1);
}

TEST(png_write, one_idat_of_at_most_32768_bytes)
{
    // Noise does not compress: 16384 RGBA samples fit, 9000 pixels do not.
    std::vector<uint8_t> small = noise(64 * 64 * 4, 9), large = noise(100 * 90 * 4, 9);
    // 16384 sample bytes and 64 filter bytes stay well under 32768 even when stored uncompressed;
    // the 36000 bytes of the large image do not.
    std::vector<uint8_t> png = png_encode(64, 64, 4, small.data(), 64 * 4);
    ASSERT_FALSE(png.empty());
    std::string b(png.begin(), png.end());
    size_t first = b.find("IDAT");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(b.find("IDAT", first + 1), std::string::npos);
    // IEND has no data, so the file ends with its 4-byte type and 4-byte CRC.
    EXPECT_EQ(b.substr(b.size() - 8, 4), "IEND");
    EXPECT_TRUE(png_encode(100, 90, 4, large.data(), 100 * 4).empty());

    // An empty vector is how the writer reports failure, for a zero width, a zero height or 2
    // channels as for an image that is too large.
    EXPECT_TRUE(png_encode(0, 1, 4, small.data(), 0).empty());
    EXPECT_TRUE(png_encode(1, 0, 4, small.data(), 4).empty());
    EXPECT_TRUE(png_encode(1, 1, 2, small.data(), 2).empty());
}

} // namespace
