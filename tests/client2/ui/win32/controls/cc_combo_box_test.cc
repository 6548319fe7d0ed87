/*
 * Draws the colour drop-down into images and reads pixels back, so it fails when the painting
 * changes by as little as one pixel. The first test calls the item painter directly with a palette
 * of its own. The second grabs a whole widget and checks what its closed box shows.
 */
#include "client2/ui/win32/controls/cc_combo_box.h"

#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include "client2/ui/win32/controls/gdi.h"

namespace {

// QRect's bottom() and right() are the last row and column inside the rectangle, hence <=. The
// match is exact: the blended edge pixels of smoothed text count as neither black nor white.
int count_colour(const QImage& img, const QRect& in, const QColor& c)
{
    int n = 0;
    for (int y = in.top(); y <= in.bottom(); ++y)
        for (int x = in.left(); x <= in.right(); ++x)
            n += img.pixelColor(x, y) == c;
    return n;
}

TEST(cc_combo_box, an_entry_is_a_framed_swatch_beside_its_label)
{
    // A new QImage holds undefined pixels, so the white ones checked below must come from the item
    // painter.
    QImage img(120, 20, QImage::Format_RGB32);
    QPalette pal;
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    {
        // The block ends the painter before the pixels are read.
        QPainter p(&img);
        cc_draw_colour_item(p, img.rect(), "Red", 0x0000FF, colour_item_state::plain, pal);
    }
    // The swatch from (2, 2) to (18, 18): a black outline, the colour inside.
    EXPECT_EQ(img.pixelColor(2, 2), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(17, 17), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(17, 10), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(3, 3), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(16, 16), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(18, 10), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(1, 1), QColor(Qt::white));
    // The label starts 2 + height to the right.
    EXPECT_EQ(count_colour(img, QRect(18, 0, 4, 20), Qt::black), 0);
    // How many pixels the label covers depends on the font, so the test asks for some white but
    // fewer than all 98 * 20 = 1960 pixels.
    EXPECT_GT(count_colour(img, QRect(22, 0, 98, 20), Qt::white), 0);
    EXPECT_LT(count_colour(img, QRect(22, 0, 98, 20), Qt::white), 98 * 20);

    {
        QPainter p(&img);
        pal.setColor(QPalette::Highlight, Qt::darkBlue);
        cc_draw_colour_item(p, img.rect(), "Red", 0x0000FF, colour_item_state::selected, pal);
    }
    EXPECT_EQ(img.pixelColor(1, 1), QColor(Qt::darkBlue));
}

TEST(cc_combo_box, the_closed_box_shows_the_selected_colour_or_nothing)
{
    CcComboBox box;
    box.resize(160, 28);
    box.addItem("Green", 0x00FF00u);
    box.addItem("Blue", 0xFF0000u);
    EXPECT_EQ(box.item_colour(1), 0xFF0000u);

    box.setCurrentIndex(1);
    QImage img = box.grab().toImage();
    EXPECT_GT(count_colour(img, img.rect(), gdi_color(0xFF0000)), 20);

    // Index -1 means no selection, so neither entry's colour may remain.
    box.setCurrentIndex(-1);
    img = box.grab().toImage();
    EXPECT_EQ(count_colour(img, img.rect(), gdi_color(0xFF0000)), 0);
    EXPECT_EQ(count_colour(img, img.rect(), gdi_color(0x00FF00)), 0);
}

} // namespace
