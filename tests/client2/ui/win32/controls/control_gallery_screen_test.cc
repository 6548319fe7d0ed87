/*
 * Shows the control gallery on the real screen and compares screenshots with the palette and the
 * caption images. The expected points are worked out first, in screen coordinates, from the live
 * window. Screenshots are then taken until one shows the finished window, and the checks run on
 * that one.
 */
#include "control_gallery.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "client2/ui/win32/controls/cx_button.h"
#include "client2/ui/win32/controls/cx_tab_ctrl.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/app/ui_app.h"
#include "../screen_pixels.h"

namespace {

QColor pal(int entry) { return gdi_color(ui_palette().colour[entry]); }

// A screenshot of the whole screen once `ready` says it shows what is wanted.
template <class F>
QImage shot_when(F ready)
{
    // Takes a new shot about every 20 ms for up to 10 seconds. On a timeout the last shot is
    // returned anyway, so the caller's own checks report what is wrong.
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage shot;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        QCoreApplication::processEvents();
        shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        if (ready(shot))
            break;
        QTest::qWait(20);
    } while (std::chrono::steady_clock::now() < deadline);
    return shot;
}

TEST(control_gallery_screen, shows_the_controls_on_the_x_server)
{
    // Comes before the window is made and before pal() reads the palette.
    ui_palette_init();
    control_gallery g;
    g.Create();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));

    CxTabCtrl* tabs = g.tabs();
    const QRect selected = tabs->tabBar()->tabRect(tabs->currentIndex());
    const QRect other = tabs->tabBar()->tabRect(0);
    // The last pixel row of the tab row, where the shadow line runs except under the selected tab.
    const int line_y = tabs->tab_row_bottom() - 1;
    const QPoint under_selected = tabs->mapToGlobal(QPoint(selected.center().x(), line_y));
    const QPoint under_other = tabs->mapToGlobal(QPoint(other.center().x(), line_y));
    const CxAlphaBitmap* caption = g.caption();
    const QRect band = g.caption_rect().translated(g.mapToGlobal(QPoint(0, 0)));
    // topRight() is the last pixel inside the band, hence the 1. With the band at x 100 and a cap
    // 10 wide, 399 + 1 - 10 = 390, so the cap fills 390 to 399.
    const QPoint right_cap = band.topRight() + QPoint(1 - caption[2].width, 0);
    QImage shot = shot_when([&](const QImage& s) {
        return s.pixelColor(under_other) == pal(pal_shadow) && shows_opaque_pixels(s, caption[0].image, band.topLeft()) &&
               g.power()->current_cell() == 0 && !g.power()->animating();
    });

    EXPECT_EQ(shot.pixelColor(under_other), pal(pal_shadow));
    EXPECT_EQ(shot.pixelColor(under_selected), pal(pal_window)) << "no shadow line under the selected tab";

    // The caption band 300 pixels wide: both caps at their own size, the
    // middle one colour along each row.
    ASSERT_EQ(caption[0].width + caption[2].width < 300, true);
    EXPECT_TRUE(shows_opaque_pixels(shot, caption[0].image, band.topLeft()));
    EXPECT_TRUE(shows_opaque_pixels(shot, caption[2].image, right_cap));
    for (int y = 0; y < caption[1].height; ++y) {
        // The first pixel right of the left cap sets the colour for its row; the rest up to the
        // right cap must equal it.
        const QColor first = shot.pixelColor(band.left() + caption[0].width, band.top() + y);
        for (int x = band.left() + caption[0].width; x < right_cap.x(); ++x)
            ASSERT_EQ(shot.pixelColor(x, band.top() + y), first) << x << "," << y;
    }

    // If the variable is set, the window is saved to that path with a 4 pixel margin.
    if (const char* keep = getenv("TARNELL_KEEP_SCREENSHOT"))
        shot.copy(g.frameGeometry().adjusted(-4, -4, 4, 4)).save(QString::fromLocal8Bit(keep));
}

} // namespace
