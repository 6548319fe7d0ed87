/*
 * Checks loading, premultiplying and drawing of CxAlphaBitmap, and the two band functions built on
 * it. Pictures come in three ways: PNG files written to a temporary directory, images loaded by
 * number, and sample rows built in memory by columns(). Drawing tests paint on a white
 * premultiplied image inside an inner block, so the painter has ended before word() reads the
 * pixels back.
 */
#include "client2/ui/win32/controls/cx_alpha_bitmap.h"

#include <QPainter>

#include <gtest/gtest.h>

#include "client2/ui/png/png_decode.h"
#include "client2/ui/png_fixture.h"
#include "client2/ui/png/png_write.h"
#include "client2/ui/win32/controls/cx_image_band.h"
#include "client2/ui/win32/controls/gdi.h"
#include "support/temp_dir.h"

namespace {

// Gives the stored 32 bits without any conversion, so a translucent pixel is compared in its
// premultiplied form. The image must have a 32-bit format and the position must lie inside it, as
// nothing is checked here.
QRgb word(const QImage& img, int x, int y) { return reinterpret_cast<const QRgb*>(img.constScanLine(y))[x]; }

std::string write_png(const temp_dir& dir, const char* name, const std::vector<uint8_t>& samples, uint32_t w,
                      uint32_t h, uint8_t channels)
{
    // The row stride is w * channels with no padding, so samples must hold at least h times that
    // many bytes.
    std::vector<uint8_t> png = png_encode(w, h, channels, samples.data(), w * channels);
    temp_dir::write(dir.file(name), std::string(png.begin(), png.end()));
    return dir.file(name);
}

// A picture of one colour per column, from samples made in the test.
CxAlphaBitmap columns(std::vector<QRgb> colours, int h)
{
    auto img = std::make_unique<png_image>();
    img->width = uint32_t(colours.size());
    img->height = uint32_t(h);
    img->channels = 4;
    img->rows.reset(new uint8_t[img->rows_size()]);
    uint8_t* p = img->rows.get();
    // Each row is a zero byte, where PNG keeps the filter type, and then four bytes per column
    // with the colour not yet premultiplied. Three columns and two rows take 2 * (1 + 3 * 4) = 26
    // bytes, which the buffer from rows_size() has to hold.
    for (int y = 0; y < h; ++y) {
        *p++ = 0;
        for (QRgb c : colours)
            for (int v : {qRed(c), qGreen(c), qBlue(c), qAlpha(c)})
                *p++ = uint8_t(v);
    }
    CxAlphaBitmap b;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one. The move hands the samples over to the bitmap.
    EXPECT_TRUE(b.Load(std::move(img)));
    return b;
}

QImage white(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    return img;
}

TEST(cx_alpha_bitmap, premultiplies_by_integer_division)
{
    temp_dir dir;
    // The values tell truncation from rounding: 3 * 128 / 255 is 1.5 and must give 1, 1 * 128 /
    // 255 is just over 0.5 and must give 0, and 254 * 128 / 255 is 127.498 and gives 127. With
    // alpha 0 the whole word has to be zero, colour included.
    struct row {
        uint8_t r, g, b, a;
        QRgb want; // premultiplied
    } rows[] = {
        {200, 100, 50, 51, qRgba(40, 20, 10, 51)},
        {3, 1, 254, 128, qRgba(1, 0, 127, 128)},
        {255, 255, 255, 128, qRgba(128, 128, 128, 128)},
        {255, 255, 255, 0, 0},
        {9, 8, 7, 255, qRgba(9, 8, 7, 255)},
    };
    for (const row& r : rows) {
        CxAlphaBitmap b;
        ASSERT_TRUE(b.Load(write_png(dir, "p.png", {r.r, r.g, r.b, r.a}, 1, 1, 4)));
        EXPECT_EQ(b.width, 1);
        EXPECT_EQ(b.height, 1);
        EXPECT_EQ(word(b.image, 0, 0), r.want) << int(r.r) << "," << int(r.a);
    }
    // Three channels carry no alpha: the pixel becomes opaque and its colours stay as they are.
    CxAlphaBitmap rgb;
    ASSERT_TRUE(rgb.Load(write_png(dir, "rgb.png", {3, 1, 254}, 1, 1, 3)));
    EXPECT_EQ(word(rgb.image, 0, 0), qRgba(3, 1, 254, 255));
}

TEST(cx_alpha_bitmap, unreadable_images_leave_it_empty)
{
    temp_dir dir;
    CxAlphaBitmap b;
    // Begins with a picture loaded, so the first failure below has to clear it; a bitmap that was
    // empty from the start would prove nothing.
    ASSERT_TRUE(b.Load(594));
    for (uint8_t colour : {3, 0, 4}) {
        png_fixture f = png_fixture::of({1, 2, 3, 4}, 1, 1, 4);
        f.colour = colour;
        temp_dir::write(dir.file("x.png"), f.bytes());
        EXPECT_FALSE(b.Load(dir.file("x.png"))) << int(colour);
        EXPECT_TRUE(b.image.isNull());
        EXPECT_EQ(b.width, 0);
    }
    // Eight bytes are one pixel here: four channels of two bytes each.
    png_fixture sixteen = png_fixture::of({1, 2, 3, 4, 5, 6, 7, 8}, 1, 1, 4);
    sixteen.depth = 16;
    temp_dir::write(dir.file("16.png"), sixteen.bytes());
    EXPECT_FALSE(b.Load(dir.file("16.png")));
    EXPECT_FALSE(b.Load(dir.file("missing.png")));
    EXPECT_FALSE(b.Load(100u));

    // Loaded again because the failures above left it empty, and Free needs something to release.
    ASSERT_TRUE(b.Load(594));
    b.Free();
    EXPECT_TRUE(b.image.isNull());
    EXPECT_EQ(b.height, 0);
}

TEST(cx_alpha_bitmap, draw_stretches_clips_and_fades)
{
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255);
    // A 1 x 42 middle image over a 300 x 42 rectangle covers all of it.
    CxAlphaBitmap middle = columns({green}, 42);
    QImage dc = white(320, 50);
    {
        QPainter p(&dc);
        middle.Draw(p, 10, 4, 300, 42);
    }
    // The points lie on both sides of every edge. The right and bottom edges are exclusive: 10 +
    // 300 = 310 and 4 + 42 = 46 are the first column and row left white.
    for (int x : {9, 10, 150, 309, 310})
        for (int y : {3, 4, 45, 46})
            EXPECT_EQ(word(dc, x, y), x >= 10 && x < 310 && y >= 4 && y < 46 ? green : qRgb(255, 255, 255))
                << x << "," << y;

    // The source starts at column 1 and is cut at the right edge: columns 1
    // and 2 stretched over 4 pixels.
    CxAlphaBitmap three = columns({red, green, blue}, 2);
    dc = white(8, 4);
    {
        QPainter p(&dc);
        three.Draw(p, 0, 0, 4, 2, 1, 0);
    }
    EXPECT_EQ(word(dc, 0, 0), green);
    EXPECT_EQ(word(dc, 1, 1), green);
    EXPECT_EQ(word(dc, 2, 0), blue);
    EXPECT_EQ(word(dc, 3, 1), blue);
    EXPECT_EQ(word(dc, 4, 0), qRgb(255, 255, 255));
    EXPECT_EQ(word(dc, 0, 2), qRgb(255, 255, 255));

    // Constant alpha on top of the picture's own.
    dc = white(1, 1);
    {
        QPainter p(&dc);
        three.Draw(p, 0, 0, 1, 1, 0, 0, 128);
    }
    // Red over white stays at 255, while green keeps 255 - 128 = 127 of the white below. The
    // tolerance of 1 allows for rounding in the blend.
    EXPECT_NEAR(qRed(word(dc, 0, 0)), 255, 1);
    EXPECT_NEAR(qGreen(word(dc, 0, 0)), 127, 1);

    // Empty pictures and sources outside the picture draw nothing.
    QImage before = white(8, 4);
    // The assignment below shares the pixels, but painting on dc detaches it first, so this one
    // stays white for the comparison.
    dc = before;
    {
        QPainter p(&dc);
        CxAlphaBitmap().Draw(p, 0, 0, 8, 4);
        // The picture is 3 by 2, so column 3 and row 2 are the first ones outside it. A negative
        // source column and a target of zero width must draw nothing either.
        three.Draw(p, 0, 0, 8, 4, 3, 0);
        three.Draw(p, 0, 0, 8, 4, 0, 2);
        three.Draw(p, 0, 0, 8, 4, -1, 0);
        three.Draw(p, 0, 0, 0, 4);
    }
    EXPECT_EQ(dc, before);
}

TEST(gdi_draw_band, caps_in_their_size_and_the_middle_between)
{
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), w = qRgb(255, 255, 255);
    // Cap widths of 3 and 2 differ so that swapped ends would show. In a rectangle from 10 to 29
    // the left cap takes 10 to 12, the right cap starts at 30 - 2 = 28, and the single middle
    // column stretches over 13 to 27.
    CxAlphaBitmap band[3] = {columns({red, red, red}, 4), columns({green}, 3), columns({blue, blue}, 4)};
    QImage dc = white(40, 20);
    {
        QPainter p(&dc);
        gdi_draw_band(p, QRect(10, 5, 20, 9), band);
    }
    auto at = [&](int x, int y) { return word(dc, x, y); };
    EXPECT_EQ(at(9, 5), w);
    EXPECT_EQ(at(10, 5), red);
    EXPECT_EQ(at(12, 8), red);
    EXPECT_EQ(at(13, 5), green);
    EXPECT_EQ(at(27, 7), green);
    EXPECT_EQ(at(27, 8), w); // the middle keeps its own height
    EXPECT_EQ(at(28, 5), blue);
    EXPECT_EQ(at(29, 8), blue);
    EXPECT_EQ(at(30, 5), w);
    EXPECT_EQ(at(10, 9), w); // the rectangle's bottom is not used
    EXPECT_EQ(at(10, 4), w);
}

TEST(gdi_load_band, loads_the_records_images)
{
    const CxBandLook arrow{5, {18, 65, 0, 0}, {612, 614, 616}};
    CxImageBand band;
    ASSERT_TRUE(gdi_load_band(band, arrow));
    // The band keeps the address of the record and not a copy, so a record has to outlive the use
    // of its band.
    EXPECT_EQ(band.look, &arrow);
    EXPECT_EQ(QSize(band.images[0].width, band.images[0].height), QSize(22, 23));
    EXPECT_EQ(QSize(band.images[1].width, band.images[1].height), QSize(22, 1));
    EXPECT_EQ(QSize(band.images[2].width, band.images[2].height), QSize(22, 10));

    // The band is reused with its three images loaded: the failing third number must empty the old
    // right image, while the left one is loaded as usual.
    const CxBandLook missing_right{5, {}, {612, 614, 100}};
    EXPECT_FALSE(gdi_load_band(band, missing_right));
    EXPECT_EQ(band.images[0].width, 22);
    EXPECT_EQ(band.images[2].width, 0);
}

} // namespace
