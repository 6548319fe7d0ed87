/*
 * Checks how a partial font description is laid over a base font, and how an off-screen buffer
 * takes pixels from an image and copies them back at the same coordinates. Everything happens in
 * memory, without a visible window.
 */
#include "client2/ui/win32/controls/gdi.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include "client2/ui/win32/controls/cbuffer_dc.h"

namespace {

TEST(gdi_create_font, applies_only_what_the_description_sets)
{
    QFont base(QStringLiteral("DejaVu Serif"), 9);
    base.setBold(true);
    base.setUnderline(true);
    const QString sans = QApplication::font().family();

    // Zero and empty fields mean "keep the base", so an empty description changes nothing.
    QFont kept = gdi_create_font(base, gdi_font_desc{});
    EXPECT_EQ(kept, base);

    // A weight of 400 is a set value and takes the bold away. "Segoe", like "Arial" below, ends up
    // as the application's font family, while "DejaVu Serif" is kept by name.
    QFont f = gdi_create_font(base, gdi_font_desc{12, "Segoe", 400, 0});
    EXPECT_EQ(f.pointSize(), 12);
    EXPECT_EQ(f.family(), sans);
    EXPECT_EQ(f.weight(), QFont::Normal);
    EXPECT_TRUE(f.underline()); // 0 keeps the base's underline

    QFont arial = gdi_create_font(QFont(QStringLiteral("DejaVu Serif"), 9), gdi_font_desc{10, "Arial", 700, 1});
    EXPECT_EQ(arial.family(), sans);
    EXPECT_EQ(arial.weight(), QFont::Bold);
    EXPECT_TRUE(arial.underline());
    EXPECT_EQ(arial.pointSize(), 10);

    QFont other = gdi_create_font(QFont(sans, 9), gdi_font_desc{0, "DejaVu Serif", 0, 0});
    EXPECT_EQ(other.family(), QStringLiteral("DejaVu Serif"));

    QWidget w;
    w.setFont(QFont(sans, 7));
    EXPECT_EQ(gdi_create_font(&w, gdi_font_desc{0, "", 700, 0}).pointSize(), 7);
    // A null widget falls back to the application's font.
    EXPECT_EQ(gdi_create_font(static_cast<const QWidget*>(nullptr), gdi_font_desc{}), QApplication::font());
}

TEST(cbuffer_dc, draws_in_the_owners_coordinates_and_copies_back)
{
    QImage screen(100, 100, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);
    // With the buffer's origin at (10, 20), this pixel is at (2, 2) inside it.
    screen.setPixel(12, 22, qRgb(0, 0, 255));

    CBufferDC buf(QRect(10, 20, 30, 40), &screen);
    ASSERT_FALSE(buf.empty());
    EXPECT_EQ(buf.image().size(), QSize(30, 40));
    EXPECT_EQ(buf.image().pixel(2, 2), qRgb(0, 0, 255));
    EXPECT_EQ(buf.image().pixel(0, 0), qRgb(255, 255, 255));
    {
        QPainter p;
        ASSERT_TRUE(buf.Begin(p));
        // The painter uses the owner's coordinates, so this fills (0, 0) to (1, 1) of the buffer.
        p.fillRect(QRect(10, 20, 2, 2), QColor(255, 0, 0));
    }
    EXPECT_EQ(buf.image().pixel(1, 1), qRgb(255, 0, 0));

    QImage target(100, 100, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::black);
    {
        QPainter p(&target);
        buf.BitBlt(p);
    }
    EXPECT_EQ(target.pixel(10, 20), qRgb(255, 0, 0));
    EXPECT_EQ(target.pixel(12, 22), qRgb(0, 0, 255));
    // The rectangle covers x 10 to 39 and y 20 to 59; one step further the target stays black.
    EXPECT_EQ(target.pixel(39, 59), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(40, 60), qRgb(0, 0, 0));

    // Made without a source image, the buffer starts fully transparent. An empty rectangle fails
    // and also drops the old buffer.
    ASSERT_TRUE(buf.Create(QRect(0, 0, 5, 5)));
    EXPECT_EQ(qAlpha(buf.image().pixel(0, 0)), 0);
    EXPECT_FALSE(buf.Create(QRect()));
    EXPECT_TRUE(buf.empty());
}

} // namespace
