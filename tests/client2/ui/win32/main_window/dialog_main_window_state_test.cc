// The main window's states offscreen: close, minimise and restore with and
// without a tray host, the saved placement, and the hidden UI mode.

#include "client2/ui/files/file_writer.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "support/main_window_fixture.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Fixture for the window's states. Tests set `tray`, `f.cfg` and `f.sta` first and show the window
// after, then drive it by close, system commands or posted events and compare what the widget
// shows with the mode kept in `f.sta`.
struct window_state : ::testing::Test, main_window_fixture {
    // The assertion inside leaves only this helper, so a window that never gets exposed marks the
    // test failed but the caller's next lines still run.
    void show_normal()
    {
        main.ShowAtStart();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    }
    // The window mode as the state file holds it.
    // What the timed save, written behind, left in the folder.
    int32_t saved_window_mode()
    {
        // Waits for the queued write first; without it the load could read an older file or none.
        // The fresh state object makes the result come from disk, not from `f.sta`.
        file_writer_drain();
        win32_state again;
        again.folder = dir.path();
        EXPECT_TRUE(again.load());
        return again.window_mode;
    }
};

TEST_F(window_state, with_a_tray_host_close_hides_and_a_restore_request_shows_again)
{
    show_normal();
    EXPECT_EQ(f.sta.window_mode, WMODE_normal);
    main.close();
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(f.sta.window_mode, WMODE_tray);
    EXPECT_FALSE(ui_window_has_taskbar_button(&main));
    // Called directly, so the save does not depend on the timer's interval.
    main.OnTimer(TIMER_save);
    EXPECT_EQ(saved_window_mode(), WMODE_tray);

    ui_post_event restore(APPM_restore, 0);
    // `sendEvent` delivers before it returns and does not take ownership, so the event may live on
    // the stack and the checks can follow at once.
    QApplication::sendEvent(&main, &restore);
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(main.isMinimized());
    EXPECT_EQ(f.sta.window_mode, WMODE_normal);
    EXPECT_TRUE(ui_window_has_taskbar_button(&main));
}

TEST_F(window_state, without_a_tray_host_close_and_minimise_keep_the_taskbar_entry)
{
    tray = false;
    f.cfg.taskbar = false;
    show_normal();
    // Gui.Taskbar clear still leaves the window an entry: there is nowhere
    // else to find it.
    EXPECT_TRUE(ui_window_has_taskbar_button(&main));
    main.close();
    EXPECT_TRUE(main.isVisible());
    // The window system may confirm minimising later, hence the wait. Qt counts a minimised window
    // as visible, so both checks hold together.
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.isMinimized(); }));
    EXPECT_EQ(f.sta.window_mode, WMODE_minimised);
    EXPECT_TRUE(ui_window_has_taskbar_button(&main));

    main.OnSysCommand(sys_command::restore);
    EXPECT_FALSE(main.isMinimized());
    main.OnSysCommand(sys_command::minimise);
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(f.sta.window_mode, WMODE_minimised);
}

TEST_F(window_state, minimise_hides_with_the_taskbar_off_and_a_tray_host)
{
    f.cfg.taskbar = false;
    show_normal();
    EXPECT_FALSE(ui_window_has_taskbar_button(&main));
    main.OnSysCommand(sys_command::minimise);
    EXPECT_FALSE(main.isVisible());
    // Hidden as after a close to the tray, yet the mode stays minimised: it records how the window
    // was left, not whether it can be seen.
    EXPECT_EQ(f.sta.window_mode, WMODE_minimised);
    main.BringToFront();
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(f.sta.window_mode, WMODE_normal);
}

TEST_F(window_state, the_placement_is_kept_only_while_shown_normal)
{
    show_normal();
    main.setGeometry(100, 120, 300, 450);
    EXPECT_EQ(f.sta.window_left, 100);
    EXPECT_EQ(f.sta.window_top, 120);
    EXPECT_EQ(f.sta.window_width, 300);
    EXPECT_EQ(f.sta.window_height, 450);
    // From here neither move may be recorded: 400 comes while minimised, 500 after the close, and
    // the saved corner stays 100, 120.
    main.OnSysCommand(sys_command::minimise);
    main.move(400, 400);
    main.close();
    main.move(500, 500);
    EXPECT_EQ(f.sta.window_left, 100);
    EXPECT_EQ(f.sta.window_top, 120);
}

TEST_F(window_state, a_start_places_and_shows_by_the_saved_mode)
{
    // Each row gives the saved mode and settings, then the expected outcome. For example, tray
    // mode without a tray host must start visible and minimised, and the stored mode changes to
    // minimised.
    struct row {
        const char* name;
        int32_t mode;
        bool taskbar;
        bool tray;
        uint32_t bits2;
        bool visible;
        bool minimised;
        int32_t mode_after;
    } rows[] = {
        {"normal", WMODE_normal, true, true, 0, true, false, WMODE_normal},
        {"never saved", WMODE_never_saved, true, true, 0, true, false, WMODE_normal},
        {"minimised", WMODE_minimised, true, true, 0, true, true, WMODE_minimised},
        {"minimised, no taskbar", WMODE_minimised, false, true, 0, false, false, WMODE_minimised},
        {"in the tray", WMODE_tray, true, true, 0, false, false, WMODE_tray},
        {"in the tray, no tray host", WMODE_tray, true, false, 0, true, true, WMODE_minimised},
        {"hidden UI mode", WMODE_normal, true, true, 2, false, false, WMODE_normal},
    };
    for (const row& r : rows) {
        // A fresh window per row, since each must go through its own start.
        main_window_fixture g;
        g.tray = r.tray;
        g.f.cfg.taskbar = r.taskbar;
        g.f.sta.bits2 = r.bits2;
        g.f.sta.window_mode = r.mode;
        g.f.sta.window_left = 50;
        g.f.sta.window_top = 60;
        g.f.sta.window_width = 320;
        g.f.sta.window_height = 480;
        g.main.ShowAtStart();
        EXPECT_EQ(g.main.isVisible(), r.visible) << r.name;
        if (r.minimised) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return g.main.isMinimized(); })) << r.name;
        }
        EXPECT_EQ(g.f.sta.window_mode, r.mode_after) << r.name;
        // The size is checked for hidden starts too, so placement must not depend on showing. The
        // never saved row is not held to the rectangle.
        if (r.mode != WMODE_never_saved) {
            EXPECT_EQ(g.main.size(), QSize(320, 480)) << r.name;
        }
    }
}

TEST_F(window_state, a_rectangle_on_no_screen_comes_back_into_the_work_area)
{
    f.sta.window_mode = WMODE_normal;
    f.sta.window_left = 20000;
    f.sta.window_top = -9000;
    f.sta.window_width = 320;
    f.sta.window_height = 480;
    show_normal();
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    // Any overlap is enough; the window need not lie wholly inside the area.
    EXPECT_TRUE(area.intersects(main.geometry())) << main.geometry().x() << "," << main.geometry().y();
}

TEST_F(window_state, the_hidden_ui_mode_ignores_close_and_restore)
{
    show_normal();
    // Set only after showing, so that the close meets a visible window.
    f.sta.bits2 = 2;
    main.close();
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(f.sta.window_mode, WMODE_normal);
    // Hidden and marked by hand, because close has no effect in this mode. The restore event that
    // showed the window in the first test must now change nothing.
    main.hide();
    f.sta.window_mode = WMODE_tray;
    ui_post_event restore(APPM_restore, 0);
    QApplication::sendEvent(&main, &restore);
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(f.sta.window_mode, WMODE_tray);
}

TEST_F(window_state, enter_and_escape_leave_the_window_open)
{
    show_normal();
    QTest::keyClick(&main, Qt::Key_Escape);
    QTest::keyClick(&main, Qt::Key_Return);
    EXPECT_TRUE(main.isVisible());
    // A dialog rejected by Escape also has result 0, so the visibility check covers that key; this
    // one rules out an accept by Enter.
    EXPECT_EQ(main.result(), 0);
}

} // namespace
