/*
 * Checks the starting window's parts without reading the screen. The bitmaps must load at fixed
 * sizes, since the later tests take the 34 and 5 pixel caps and the height of 42 for granted. The
 * show and close calls are tested as a pair that shares one current window, and the composing
 * function is called directly to compare a short text with a long one.
 */
#include "client2/ui/win32/main_window/dialog_starting.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include "client2/ui/text/lng.h"
#include "client2/ui/win32/controls/cx_alpha_bitmap.h"
#include "client2/ui/win32/controls/gdi.h"

namespace {

TEST(dialog_starting, images_have_their_sizes)
{
    struct row {
        uint32_t id;
        int w, h;
        bool alpha;
    } rows[] = {{594, 34, 42, true}, {595, 1, 42, false}, {596, 5, 42, true}};
    for (const row& r : rows) {
        CxAlphaBitmap b;
        ASSERT_TRUE(b.Load(r.id)) << r.id;
        EXPECT_EQ(b.width, r.w);
        EXPECT_EQ(b.height, r.h);
        // The caps are see-through at their rounded corners, the band never.
        EXPECT_EQ(qAlpha(b.image.pixel(0, 0)) < 255, r.alpha) << r.id;
    }
    CxAlphaBitmap none;
    EXPECT_FALSE(none.Load(100));
}

TEST(dialog_starting, one_window_at_a_time_centred_in_the_work_area)
{
    CDialogStarting* d = show_starting_window(IDS_STARTING);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(starting_window(), d);
    // A second request is refused even with another text, and the first window remains the current
    // one.
    EXPECT_EQ(show_starting_window(IDS_UPGRADING), nullptr);
    EXPECT_EQ(starting_window(), d);

    // The font has to match the one the window draws with, or the measured width would not fit. A
    // text 120 wide gives 34 + 10 + 120 + 5 = 169.
    QFont f = gdi_create_font(d, 11, gdi_default_face, 700, false);
    int text = QFontMetrics(f).horizontalAdvance("Starting Tarnell...");
    EXPECT_EQ(d->size(), QSize(34 + 10 + text + 5, 42));
    QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(d->geometry().center().x() - a.center().x()), 1);
    EXPECT_LE(std::abs(d->geometry().center().y() - a.center().y()), 1);
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->hasFocus());

    close_starting_window();
    EXPECT_EQ(starting_window(), nullptr);
    // Closing with no window open must do no harm, and a new window can be shown afterwards.
    close_starting_window();
    d = show_starting_window(IDS_UPGRADING);
    ASSERT_NE(d, nullptr);
    close_starting_window();
}

// A long text widens only the band: the caps are copied at their own size.
TEST(dialog_starting, long_text_stretches_only_the_band)
{
    QWidget w;
    QSize shortsz, longsz;
    QImage s = compose_starting_image(&w, "Hi", shortsz);
    QImage l = compose_starting_image(&w, "Updating Tarnell, with a much longer translated text...", longsz);
    EXPECT_EQ(shortsz.height(), 42);
    EXPECT_EQ(longsz.height(), 42);
    EXPECT_GT(longsz.width(), shortsz.width() + 200);
    EXPECT_EQ(s.copy(0, 0, 34, 42), l.copy(0, 0, 34, 42));
    // The right cap is taken from each picture's own width, as its last five columns lie at
    // different places in the two.
    EXPECT_EQ(s.copy(s.width() - 5, 0, 5, 42), l.copy(l.width() - 5, 0, 5, 42));
    // Text in the band, in its colour.
    bool blue = false;
    for (int y = 0; y < 42; ++y)
        for (int x = 44; x < l.width() - 15; ++x) {
            QRgb p = l.pixel(x, y);
            // One matching pixel is enough, and the ranges allow for blended stroke edges.
            blue |= qRed(p) < 40 && qGreen(p) > 80 && qGreen(p) < 120 && qBlue(p) > 130;
        }
    EXPECT_TRUE(blue);
}

} // namespace
