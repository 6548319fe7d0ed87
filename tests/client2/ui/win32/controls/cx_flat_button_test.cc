/*
 * Checks a CxFlatButton by rendering it with grab() and comparing pixels, without showing it.
 * Hover comes from enter and leave events sent straight to the button, and the pressed look from
 * setDown(), so neither a cursor nor a mouse click is involved.
 */
#include "client2/ui/win32/controls/cx_flat_button.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The topmost row that holds a dark (text) pixel, or -1.
int first_dark_row(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 80)
                return y;
    return -1;
}

TEST(cx_flat_button, flat_at_rest_raised_when_hot_and_shifted_when_pressed)
{
    CxFlatButton b("Details");
    b.resize(120, 30);
    QPalette pal = b.palette();
    // Black text keeps the threshold of 80 in first_dark_row valid whatever palette the platform
    // supplies.
    pal.setColor(QPalette::ButtonText, Qt::black);
    b.setPalette(pal);
    const QImage rest = b.grab().toImage();
    const int text_top = first_dark_row(rest);
    ASSERT_GE(text_top, 0);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&b, &enter);
    EXPECT_TRUE(b.hover());
    EXPECT_NE(b.grab().toImage(), rest) << "the hot panel";

    b.setDown(true);
    EXPECT_EQ(first_dark_row(b.grab().toImage()), text_top + 1);
    b.setDown(false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    EXPECT_FALSE(b.hover());
}

TEST(cx_flat_button, the_icon_sits_at_the_right_end_and_moves_two_pixels_pressed)
{
    QPixmap red(16, 16);
    red.fill(Qt::red);
    CxFlatButton b("Go");
    b.SetIcon(QIcon(red));
    b.resize(100, 30);
    // Rows are scanned from the top, so the first pure red pixel is the top left corner of the
    // solid square; (-1, -1) means that no icon was drawn.
    auto red_left_top = [&] {
        QImage img = b.grab().toImage();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) == QColor(Qt::red))
                    return QPoint(x, y);
        return QPoint(-1, -1);
    };
    const QPoint at_rest = red_left_top();
    ASSERT_NE(at_rest, QPoint(-1, -1));
    // Centred on the last 16 pixels of the content box.
    EXPECT_GT(at_rest.x(), 50);
    b.setDown(true);
    EXPECT_EQ(red_left_top(), at_rest + QPoint(0, 2));
}

TEST(cx_flat_button, a_style_change_reads_the_new_style)
{
    CxFlatButton b("x");
    EXPECT_EQ(b.theme(), b.style());
    std::unique_ptr<QStyle> windows(QStyleFactory::create("Windows"));
    ASSERT_NE(windows, nullptr);
    b.setStyle(windows.get());
    EXPECT_EQ(b.theme(), windows.get());
    // setStyle() takes no ownership. Going back to the application's style also frees the button
    // from the local style, which is destroyed before the button is.
    b.setStyle(nullptr);
    EXPECT_EQ(b.theme(), QApplication::style());
}

} // namespace
