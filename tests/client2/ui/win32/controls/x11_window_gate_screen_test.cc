// A top-level window under a window manager of the test's own that maps
// windows but never writes ICCCM's WM_STATE (x_minimal_wm), in place of
// openbox for each test: minimal and some tiling managers do so. Shows and
// hides must neither hold the event loop waiting for a WM_STATE that never
// comes nor leave the window otherwise than last asked.

#include "client2/ui/win32/controls/ui_dialog.h"
#include "client2/ui/win32/controls/x11_window_gate.h"

#include "../screen_environment.h"
#include "../x11_state_probe.h"
#include "support/log_capture.h"
#include "support/x_display.h"
#include "support/x_minimal_wm.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr char limit_passed[] = "shown before the window manager withdrew it";

struct minimal_wm_screen : ::testing::Test {
    void SetUp() override
    {
        screen_display().stop_window_manager();
        wm = std::make_unique<x_minimal_wm>(screen_display().name());
        ASSERT_TRUE(wm->ok()) << wm->error();
        w = std::make_unique<ui_dialog>(0, nullptr, ui_window_type::top_level);
        w->resize(240, 120);
    }
    void TearDown() override
    {
        w.reset();
        wm.reset();
        EXPECT_TRUE(screen_display().start_window_manager()) << screen_display().error();
    }

    // Lets the held maps go once the program's event loop runs again.
    void let_maps_go_from_the_event_loop()
    {
        QMetaObject::invokeMethod(
            qApp,
            [this] {
                let_go = true;
                wm->hold_maps(false);
            },
            Qt::QueuedConnection);
    }

    bool shown_everywhere() { return w->isVisible() && x11_viewable(w.get()) && w->windowHandle()->isExposed(); }

    log_capture log;
    std::unique_ptr<x_minimal_wm> wm;
    std::unique_ptr<ui_dialog> w;
    bool let_go = false;
};

// Hidden while its map waits at the manager, which goes on only once the
// program's event loop runs: the hide held the loop for its whole limit
// waiting for a WM_STATE, went out before the manager mapped the window,
// and the manager's late map left it on the screen while Qt took it for
// hidden. The manager's map of a hidden window is now undone.
TEST_F(minimal_wm_screen, hidden_before_the_manager_maps_it_ends_withdrawn)
{
    wm->hold_maps(true);
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return wm->maps_held() == 1; }, 20000));
    let_maps_go_from_the_event_loop();
    w->hide();
    EXPECT_TRUE(w->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([this] { return wm->maps_done() == 1; }, 20000));
    EXPECT_TRUE(let_go);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !x11_viewable(w.get()); }, 20000));
    EXPECT_TRUE(w->isHidden());
}

// Hidden and shown again while the first map waits at the manager: the
// second show waits, with the event loop going on, until the manager has
// taken up the first map (and the window was withdrawn from it), then goes
// out; no limit passes. A manager that never answers (its maps held for
// good) holds the show no longer than the limit.
TEST_F(minimal_wm_screen, a_show_waits_in_the_event_loop_for_the_map_before_it)
{
    wm->hold_maps(true);
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return wm->maps_held() == 1; }, 20000));
    w->hide();
    w->show();
    EXPECT_TRUE(w->gate().show_held());
    EXPECT_FALSE(w->isVisible());
    let_maps_go_from_the_event_loop();
    EXPECT_TRUE(QTest::qWaitFor([this] { return shown_everywhere(); }, 20000));
    EXPECT_TRUE(let_go);
    EXPECT_EQ(wm->maps_done(), 2u);
    EXPECT_FALSE(log.contains(limit_passed));

    wm->hold_maps(true);
    w->hide();
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return wm->maps_held() == 1; }, 20000));
    w->gate().set_limit_ms(50);
    w->hide();
    w->show();
    EXPECT_TRUE(w->gate().show_held());
    EXPECT_TRUE(QTest::qWaitFor([this] { return w->isVisible(); }, 20000));
    EXPECT_TRUE(log.contains(limit_passed));
    wm->hold_maps(false);
    EXPECT_TRUE(QTest::qWaitFor([this] { return shown_everywhere(); }, 20000));
}

// Once the window has learnt from its first map that the manager writes
// no WM_STATE, a hide and a show right after it go out at once, again and
// again, each ending as asked, as soon as the program has read the
// manager's map before (a map on its way is waited for, above).
TEST_F(minimal_wm_screen, after_the_first_map_hides_and_shows_go_out_at_once)
{
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return shown_everywhere(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return w->gate().manager_writes_no_state(); }, 20000));
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(x11_events_handled(w.get())) << round;
        w->hide();
        EXPECT_FALSE(x11_viewable(w.get())) << round;
        w->show();
        EXPECT_FALSE(w->gate().show_held()) << round;
        EXPECT_TRUE(w->isVisible()) << round;
        EXPECT_TRUE(QTest::qWaitFor([this] { return shown_everywhere(); }, 20000)) << round;
    }
    w->hide();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !x11_viewable(w.get()); }, 20000));
    EXPECT_FALSE(log.contains(limit_passed));
}

} // namespace
