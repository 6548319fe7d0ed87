/*
 * Puts the starting window on the primary screen and compares a grab of that screen with the
 * pictures the window is built from. The composed image and the left cap are looked for at the
 * frame's top left, the right cap at the far end, and the text by its colour between them. The
 * window stays open from the first show call until the close call at the end, and a second show in
 * between must yield null.
 */
#include "client2/ui/win32/main_window/dialog_starting.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

#include "client2/ui/win32/controls/cx_alpha_bitmap.h"
#include "../screen_pixels.h"

namespace {

TEST(dialog_starting_screen, shows_the_text_centred_with_unstretched_caps)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->geometry(), QRect(0, 0, 1280, 800));

    CDialogStarting* d = show_starting_window(IDS_STARTING);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    EXPECT_EQ(show_starting_window(IDS_STARTING), nullptr);

    // Where the window manager put it: centred in the work area.
    QRect area = screen->availableGeometry();
    QRect g = d->frameGeometry();
    // Equal sizes mean the window manager added no frame, so the frame's corner is also the
    // picture's origin in the checks below.
    EXPECT_EQ(g.size(), d->size());
    EXPECT_LE(std::abs(g.center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(g.center().y() - area.center().y()), 1);
    EXPECT_EQ(g.height(), 42);

    CxAlphaBitmap left, right;
    ASSERT_TRUE(left.Load(594));
    ASSERT_TRUE(right.Load(596));
    QImage shot;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A window can be exposed before its pixels reach the screen, so the grab is repeated for up
    // to ten seconds. The last grab is kept for the checks that follow.
    do {
        QCoreApplication::processEvents();
        shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_ARGB32);
        if (shows_opaque_pixels(shot, d->image(), g.topLeft()))
            break;
        QTest::qWait(20);
    } while (std::chrono::steady_clock::now() < deadline);

    EXPECT_TRUE(shows_opaque_pixels(shot, d->image(), g.topLeft()));
    // The caps at their own size, at both ends.
    EXPECT_TRUE(shows_opaque_pixels(shot, left.image, g.topLeft()));
    // QRect's right() is the last column inside, so a cap 5 wide starts at right() - 4: columns
    // 195 to 199 of a window 200 wide at x 0.
    EXPECT_TRUE(shows_opaque_pixels(shot, right.image, QPoint(g.right() - 4, g.top())));
    // The text, in its colour, in the band between them.
    int text_pixels = 0;
    for (int y = g.top(); y <= g.bottom(); ++y)
        for (int x = g.left() + 34; x < g.right() - 5; ++x) {
            QRgb p = shot.pixel(x, y);
            text_pixels += qRed(p) < 40 && qGreen(p) > 80 && qGreen(p) < 120 && qBlue(p) > 130;
        }
    EXPECT_GT(text_pixels, 40);
    if (const char* keep = getenv("TARNELL_KEEP_SCREENSHOT"))
        shot.copy(g.adjusted(-10, -10, 10, 10)).save(QString::fromLocal8Bit(keep));

    close_starting_window();
}

} // namespace
