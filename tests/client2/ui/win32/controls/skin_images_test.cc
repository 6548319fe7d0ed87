// The skin as built: every image the windows load decodes with the
// program's decoder to the size its users expect, in the one form the
// decoder reads, and gives the same pixels as Qt's own PNG reader.

#include <QIcon>
#include <QImage>
#include <QResource>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "client2/ui/png/png_decode.h"
#include "client2/ui/png_fixture.h"
#include "client2/ui/win32/controls/png_resource.h"

namespace {

struct skin_image {
    uint32_t id;
    uint32_t w, h;
    bool alpha;
};

// Sizes as the windows' drawing relies on them. The ids with alpha are the
// ones drawn over other pictures with rounded or soft edges.
const skin_image skin[] = {
    {239, 16, 16, true},  {464, 640, 64, false}, {469, 181, 42, true}, {470, 1, 42, false},   {471, 49, 42, true},
    {478, 132, 21, true}, {483, 4, 27, false},  {484, 1, 27, false},   {485, 4, 27, false},
    {486, 5, 27, false},  {487, 1, 27, false},  {488, 5, 27, false},   {489, 5, 27, true},
    {490, 1, 27, false},  {491, 5, 27, true},   {492, 1, 4, false},    {493, 51, 20, true},
    {560, 9, 9, true},    {561, 9, 9, true},    {562, 9, 9, true},     {563, 9, 9, true},
    {564, 1, 9, true},    {565, 9, 1, true},    {566, 9, 1, true},     {567, 1, 9, true},
    {583, 1, 54, false},  {584, 216, 36, true}, {585, 220, 22, true},  {586, 234, 18, true},
    {587, 144, 12, true}, {588, 4, 26, true},   {589, 1, 26, false},   {590, 4, 26, true},
    {591, 4, 26, true},   {592, 1, 26, false},  {593, 4, 26, true},    {594, 34, 42, true},
    {595, 1, 42, false},  {596, 5, 42, true},   {597, 4, 26, true},    {598, 1, 26, false},
    {599, 4, 26, true},   {600, 4, 26, true},   {601, 1, 26, false},   {602, 4, 26, true},
    {605, 4, 78, true},   {607, 1, 78, false},  {610, 4, 78, true},    {612, 22, 23, true},
    {614, 22, 1, true},   {616, 22, 10, true},  {635, 22, 22, true},
    // The self-diagnosis' result icons.
    {654, 16, 16, true},  {656, 16, 16, true},  {658, 16, 16, true},   {661, 16, 16, true},
    // The Preferences window's page icons, six cells of 32 x 32.
    {242, 192, 32, true},
    // The tunnel list's link states: grey, then green.
    {1236, 32, 16, true},
};
const uint32_t icon_ids[] = {129, 132, 134, 136, 138, 140, 142};

std::string resource_bytes(const QString& name)
{
    load_png_resource(0); // registers the program's resources
    QResource r(name);
    QByteArray b = r.uncompressedData();
    return std::string(b.constData(), size_t(b.size()));
}

int idat_chunks(const std::string& png)
{
    int n = 0;
    for (size_t at = 8; at + 8 <= png.size();) {
        uint32_t len = uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                       uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
        n += png.compare(at + 4, 4, "IDAT") == 0;
        at += 12 + len;
    }
    return n;
}

// png_decode and Qt's reader agree on every sample.
void expect_same_as_qt(const std::string& bytes, const png_image& img, const char* what)
{
    QImage q = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "PNG");
    ASSERT_FALSE(q.isNull()) << what;
    q = q.convertToFormat(img.channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    ASSERT_EQ(uint32_t(q.width()), img.width) << what;
    ASSERT_EQ(uint32_t(q.height()), img.height) << what;
    for (uint32_t y = 0; y < img.height; ++y)
        ASSERT_EQ(memcmp(q.constScanLine(int(y)), img.pixels(y), img.row_bytes() - 1), 0) << what << " row " << y;
}

TEST(skin_images, every_image_decodes_to_its_size_in_one_idat)
{
    for (const skin_image& s : skin) {
        SCOPED_TRACE(s.id);
        std::string bytes = resource_bytes(QStringLiteral(":/images/%1.png").arg(s.id));
        EXPECT_EQ(idat_chunks(bytes), 1);
        auto img = load_png_resource(s.id);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width, s.w);
        EXPECT_EQ(img->height, s.h);
        EXPECT_EQ(img->channels, s.alpha ? 4 : 3);
        expect_same_as_qt(bytes, *img, "skin");
    }
    EXPECT_FALSE(load_png_resource(100));
}

TEST(skin_images, every_icon_has_each_size)
{
    for (uint32_t id : icon_ids) {
        SCOPED_TRACE(id);
        for (int size : icon_sizes) {
            std::string bytes = resource_bytes(QStringLiteral(":/images/%1-%2.png").arg(id).arg(size));
            EXPECT_EQ(idat_chunks(bytes), 1);
            auto img = png_decode_memory(bytes.data(), bytes.size());
            ASSERT_TRUE(img) << size;
            EXPECT_EQ(img->width, uint32_t(size));
            EXPECT_EQ(img->height, uint32_t(size));
            EXPECT_EQ(img->channels, 4);
            expect_same_as_qt(bytes, *img, "icon");
        }
        QIcon icon = load_icon_resource(id);
        EXPECT_EQ(icon.availableSizes().size(), qsizetype(std::size(icon_sizes)));
        EXPECT_EQ(icon.pixmap(22).size(), QSize(22, 22));
    }
    EXPECT_TRUE(load_icon_resource(130).isNull());
}

// Each of the six page icons is drawn inside its own cell: some opaque
// pixels, a soft edge, and the cell's corners and borders left clear so that
// the list's colours show round it.
TEST(skin_images, each_page_icon_fills_its_own_cell_only)
{
    auto strip = load_png_resource(242);
    ASSERT_TRUE(strip);
    ASSERT_EQ(strip->channels, 4);
    for (uint32_t cell = 0; cell < 6; ++cell) {
        SCOPED_TRACE(cell);
        size_t opaque = 0, soft = 0;
        uint8_t border = 0;
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                const uint8_t a = strip->pixels(y)[(cell * 32 + x) * 4 + 3];
                opaque += a == 255;
                soft += a > 0 && a < 255;
                if (x == 0 || y == 0 || x == 31 || y == 31)
                    border = std::max(border, a);
            }
        EXPECT_GT(opaque, 60u);
        EXPECT_GT(soft, 0u);
        EXPECT_LT(border, 128);
    }
}

TEST(skin_images, filter_fixtures_read_as_qt_reads_them)
{
    for (uint8_t channels : {3, 4})
        for (uint8_t f = 0; f <= 4; ++f) {
            std::vector<uint8_t> samples = noise(9 * 5 * channels, f + channels);
            png_fixture fx = png_fixture::of(samples, 9, 5, channels);
            fx.idat = {zlib_stream(png_filter_rows(samples, 9, 5, channels, {f, uint8_t(4 - f)}))};
            std::string bytes = fx.bytes();
            auto img = png_decode_memory(bytes.data(), bytes.size());
            ASSERT_TRUE(img);
            expect_same_as_qt(bytes, *img, "fixture");
        }
}

// The test program carries an empty image of its own as id 1.
TEST(skin_images, empty_resource_gives_null)
{
    ASSERT_TRUE(QResource(QStringLiteral(":/images/1.png")).isValid());
    EXPECT_FALSE(load_png_resource(1));
}

// Bad input never reads past the buffer: every truncation of a shipped image
// is refused, and every single-byte change either is refused or decodes to
// a consistent image.
TEST(skin_images, every_truncation_and_byte_change_of_a_shipped_image)
{
    const std::string good = resource_bytes(QStringLiteral(":/images/239.png"));
    ASSERT_FALSE(good.empty());
    for (size_t n = 0; n < good.size(); ++n) {
        std::string cut = good.substr(0, n);
        EXPECT_FALSE(png_decode_memory(cut.data(), cut.size())) << n;
    }
    int decoded = 0;
    for (size_t at = 0; at < good.size(); ++at) {
        std::string b = good;
        for (int v = 0; v < 256; ++v) {
            if (v == uint8_t(good[at]))
                continue;
            b[at] = char(v);
            auto img = png_decode_memory(b.data(), b.size());
            if (!img)
                continue;
            ++decoded;
            // The whole block can be read (a short one fails under the
            // address sanitizer).
            unsigned sum = 0;
            for (size_t i = 0; i < img->rows_size(); ++i)
                sum += img->rows[i];
            EXPECT_GE(sum, 0u);
        }
    }
    // The CRCs and the Adler-32 are not checked: changes there still decode.
    EXPECT_GT(decoded, 255 * 12);
}

// A join request that waits has a mark of its own (frame 8 of the member
// strip): drawn symmetric about the frame's middle column, as an hourglass
// is and a check mark, which reads as "approved", is not.
TEST(skin_images, a_waiting_join_request_has_no_check_mark)
{
    load_png_resource(0);
    const QImage strip = QImage(QStringLiteral(":/images/586.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(strip.size(), QSize(234, 18));
    const QImage frame = strip.copy(8 * 18, 0, 18, 18);
    int ink = 0, off = 0;
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 9; ++x) {
            const int a = qAlpha(frame.pixel(x, y)), b = qAlpha(frame.pixel(17 - x, y));
            ink += a > 128;
            off += std::abs(a - b) > 40;
        }
    EXPECT_GT(ink, 15);
    EXPECT_EQ(off, 0);
}

} // namespace
