/*
 * Checks the blending of decoded PNG images onto a 32-bit image, and the two conversions that
 * build on pixels over a background: one to a bitmap and one to an image list. The blend tests
 * make their images in memory; the conversion tests encode a tiny PNG, write it to a temporary
 * folder and pass its path, so the results can be worked out by hand. The conversions also take a
 * number in place of a path, and on failure they leave the caller's output as it was.
 */
#include "client2/ui/win32/controls/gdi_png.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include <cstring>

#include "client2/ui/png/png_decode.h"
#include "client2/ui/png/png_write.h"
#include "client2/ui/win32/controls/gdi.h"
#include "support/temp_dir.h"

namespace {

// Builds an image in the layout of decoded rows: one filter byte, then the samples, so a row of
// four RGBA pixels needs 1 + 16 bytes. The samples must hold w x h x channels bytes, because the
// copy does not check.
png_image rgba(uint32_t w, uint32_t h, std::vector<uint8_t> samples, uint8_t channels = 4)
{
    png_image img;
    img.width = w;
    img.height = h;
    img.channels = channels;
    // Width, height and channels have to be set before this, since the size is worked out from
    // them.
    img.rows.reset(new uint8_t[img.rows_size()]);
    for (uint32_t y = 0; y < h; ++y) {
        img.rows[y * img.row_bytes()] = 0;
        memcpy(img.rows.get() + y * img.row_bytes() + 1, samples.data() + y * w * channels, w * channels);
    }
    return img;
}

// In Format_RGB32 pixel() reports an alpha of 255, so results can be compared with qRgb()
// directly.
QImage filled(int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

TEST(png_blend_to_dc, blends_each_channel_by_integer_division)
{
    png_image img = rgba(1, 1, {200, 100, 50, 51});
    QImage dc = filled(1, 1, qRgb(10, 20, 30));
    png_blend_to_dc(img, dc, 0, 0, 0, 1, 1);
    // (200 x 51 + 10 x 204) / 255 and so on.
    EXPECT_EQ(dc.pixel(0, 0), qRgb(48, 36, 34));

    // Three channels carry no alpha, so the pixel replaces what was there.
    png_image opaque = rgba(1, 1, {7, 8, 9}, 3);
    png_blend_to_dc(opaque, dc, 0, 0, 0, 1, 1);
    EXPECT_EQ(dc.pixel(0, 0), qRgb(7, 8, 9));
}

TEST(png_blend_to_dc, columns_rows_and_edges)
{
    // Four opaque columns of grey levels 1 to 4, two rows.
    png_image img = rgba(4, 2, {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255,
                                1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255});
    const QRgb bg = qRgb(200, 200, 200);
    // Turns a row into text: a grey level below 10 becomes its digit and the background, 200, a
    // dot.
    auto row_of = [](const QImage& dc, int y) {
        std::string s;
        for (int x = 0; x < dc.width(); ++x)
            s += qRed(dc.pixel(x, y)) < 10 ? char('0' + qRed(dc.pixel(x, y))) : '.';
        return s;
    };
    // The size is cut to what both images have, so 9 columns from a 4-column image draw four. A
    // negative src_x shifts the image: with x = 1 and src_x = -2 the first column lands at 3. A
    // negative x loses columns, so -2 leaves 3 and 4. At src_x = 4 no column is left.
    struct row {
        int x, y, src_x, w, h;
        const char* top;
        const char* bottom;
    } rows[] = {
        {1, 0, 0, 9, 9, ".1234..", ".1234.."},
        {1, 0, 1, 2, 1, ".23....", "......."},
        {1, 0, -2, 9, 2, "...1234", "...1234"},
        {-2, 0, 0, 9, 2, "34.....", "34....."},
        {5, 1, 0, 9, 2, ".......", ".....12"},
        {0, 0, 4, 9, 2, ".......", "......."},
        {0, 0, 0, 9, 0, ".......", "......."},
    };
    for (const row& r : rows) {
        QImage dc = filled(7, 2, bg);
        png_blend_to_dc(img, dc, r.x, r.y, r.src_x, r.w, r.h);
        EXPECT_EQ(row_of(dc, 0), r.top) << r.x << " " << r.src_x;
        EXPECT_EQ(row_of(dc, 1), r.bottom) << r.x << " " << r.src_x;
    }
}

TEST(gdi_png_to_bitmap, image_over_the_background)
{
    temp_dir dir;
    // Both pixels have the same colour and differ only in alpha, so the second result comes from
    // the background alone.
    const uint8_t s[] = {10, 20, 30, 255, 10, 20, 30, 0};
    std::vector<uint8_t> png = png_encode(2, 1, 4, s, 8);
    temp_dir::write(dir.file("a.png"), std::string(png.begin(), png.end()));

    QImage out;
    // The background has red in its lowest byte, so 0x0000FF is pure red.
    ASSERT_TRUE(gdi_png_to_bitmap(out, dir.file("a.png"), 0x0000FF));
    EXPECT_EQ(out.size(), QSize(2, 1));
    EXPECT_EQ(out.pixel(0, 0), qRgb(10, 20, 30));
    EXPECT_EQ(out.pixel(1, 0), qRgb(255, 0, 0));
    // Without a colour the background is the palette's Base.
    ASSERT_TRUE(gdi_png_to_bitmap(out, dir.file("a.png")));
    EXPECT_EQ(QColor(out.pixel(1, 0)), QApplication::palette().color(QPalette::Active, QPalette::Base));

    ASSERT_TRUE(gdi_png_to_bitmap(out, 239u));
    EXPECT_EQ(out.size(), QSize(16, 16));
    // A failed call, by number or by path, leaves the 16 x 16 result of the last good one.
    EXPECT_FALSE(gdi_png_to_bitmap(out, 100u));
    EXPECT_FALSE(gdi_png_to_bitmap(out, dir.file("missing.png")));
    EXPECT_EQ(out.size(), QSize(16, 16));
}

TEST(gdi_png_to_image_list, normal_then_selected_looks)
{
    temp_dir dir;
    // Two 2 x 1 images: the first opaque red and see-through, the second
    // see-through and opaque blue.
    const uint8_t s[] = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255};
    std::vector<uint8_t> png = png_encode(4, 1, 4, s, 16);
    temp_dir::write(dir.file("strip.png"), std::string(png.begin(), png.end()));

    const QPalette pal = QApplication::palette();
    const QRgb base = pal.color(QPalette::Active, QPalette::Base).rgb();
    const QRgb hl = pal.color(QPalette::Active, QPalette::Highlight).rgb();
    gdi_image_list list;
    ASSERT_TRUE(gdi_png_to_image_list(list, 2, dir.file("strip.png")));
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.image_size, QSize(2, 1));
    ASSERT_EQ(list.images.size(), 4u);
    // The normal looks come first, then the selected ones in the same order, so image i is
    // selected at count + i. See-through pixels take Base in the first half and Highlight in the
    // second.
    QRgb want[4][2] = {{qRgb(255, 0, 0), base}, {base, qRgb(0, 0, 255)}, {qRgb(255, 0, 0), hl}, {hl, qRgb(0, 0, 255)}};
    for (int i = 0; i < 4; ++i) {
        QImage img = list.images[size_t(i)].toImage();
        // Setting the alpha byte to 255 leaves only the colour to compare, whatever format
        // toImage() returns.
        EXPECT_EQ(img.pixel(0, 0) | 0xFF000000u, want[i][0]) << i;
        EXPECT_EQ(img.pixel(1, 0) | 0xFF000000u, want[i][1]) << i;
    }
    QIcon icon = list.icon(1);
    EXPECT_EQ(icon.pixmap(QSize(2, 1), QIcon::Selected).toImage().pixel(0, 0) | 0xFF000000u, hl);
    // The limit is count and not the number of stored pixmaps: index 2 gives no icon although four
    // are held.
    EXPECT_TRUE(list.icon(2).isNull());

    EXPECT_FALSE(gdi_png_to_image_list(list, 0, dir.file("strip.png")));
    // Five images cannot be cut from a strip four pixels wide.
    EXPECT_FALSE(gdi_png_to_image_list(list, 5, dir.file("strip.png")));
    EXPECT_FALSE(gdi_png_to_image_list(list, 2, 100u));
    EXPECT_EQ(list.count, 2);
    // The second argument is the number of images, not their width: 10 images give 20 pixmaps,
    // each 22 x 22.
    ASSERT_TRUE(gdi_png_to_image_list(list, 10, 585u));
    EXPECT_EQ(list.image_size, QSize(22, 22));
    EXPECT_EQ(list.images.size(), 20u);
}

} // namespace
