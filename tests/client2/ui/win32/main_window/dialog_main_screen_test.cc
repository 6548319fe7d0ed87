// The main window's states for real: on the tests' X display with openbox,
// closed and minimised through the window manager (xdotool, and the close
// a taskbar asks of it), with and without trayer as the tray host, its
// taskbar entry read from the window manager's _NET_WM_STATE.

#include "client2/ui/files/file_writer.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "../screen_environment.h"
#include "support/child_process.h"
#include "support/main_window_fixture.h"
#include "support/x_display.h"
#include "../x11_state_probe.h"

#include <QApplication>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

const char skip_taskbar[] = "_NET_WM_STATE_SKIP_TASKBAR";
const char hidden[] = "_NET_WM_STATE_HIDDEN";

struct main_window_screen : ::testing::Test, main_window_fixture {
    main_window_screen()
    {
        main.tray().host_available = [] { return ui_tray_host_available(); };
        place_normal_window();
    }
    ~main_window_screen() override { screen_display().stop_tray_host(); }

    std::string window_id() { return std::to_string(main.winId()); }
    // The window manager's close of the active window, asked of it as a
    // taskbar asks it: under load openbox's Alt+F4 now and then reached the
    // window itself as plain keys, with the focus already there, and
    // nothing was closed.
    bool wm_close()
    {
        if (!screen_activate(&main))
            return false;
        screen_wm_close(&main);
        return true;
    }
    int32_t saved_window_mode()
    {
        main.OnTimer(TIMER_save);
        file_writer_drain();
        win32_state again;
        again.folder = dir.path();
        EXPECT_TRUE(again.load());
        return again.window_mode;
    }
};

TEST_F(main_window_screen, with_a_tray_host_close_hides_into_it_and_a_restore_shows_again)
{
    ASSERT_TRUE(screen_display().start_tray_host()) << screen_display().error();
    ASSERT_TRUE(x11_wait_tray_host(true));
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_TRUE(x11_wait_window_state(&main, skip_taskbar, false));

    ASSERT_TRUE(wm_close());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main.isVisible(); }));
    EXPECT_TRUE(x11_wait_window_state(&main, skip_taskbar, true));
    EXPECT_EQ(saved_window_mode(), WMODE_tray);

    // A second start's wake-up.
    ui_post_event restore(APPM_restore, 0);
    QApplication::sendEvent(&main, &restore);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_TRUE(x11_wait_window_state(&main, skip_taskbar, false));
    EXPECT_EQ(saved_window_mode(), WMODE_normal);
}

// The window manager takes a withdrawn window's state away, at a moment of
// its own: a skip-taskbar written before that would be lost, and the window
// shown again from the tray would have a taskbar entry after all. Here the
// state goes once the window is withdrawn, as a slow manager's would.
TEST_F(main_window_screen, without_a_taskbar_entry_the_state_taken_from_the_hidden_window_comes_back)
{
    ASSERT_TRUE(screen_display().start_tray_host()) << screen_display().error();
    ASSERT_TRUE(x11_wait_tray_host(true));
    f.cfg.taskbar = false;
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ASSERT_TRUE(x11_wait_window_state(&main, skip_taskbar, true));

    ASSERT_TRUE(wm_close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main.isVisible() && x11_wm_state(&main) == 0; }));
    const xcb_atom_t state = x11_atom("_NET_WM_STATE");
    ASSERT_NE(state, xcb_atom_t(XCB_ATOM_NONE));
    xcb_delete_property(x11_connection(), xcb_window_t(main.winId()), state);
    xcb_flush(x11_connection());
    EXPECT_TRUE(x11_wait_window_state(&main, skip_taskbar, true));

    main.RestoreWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ASSERT_TRUE(QTest::qWaitFor([&] { return x11_wm_state(&main) == 1; }));
    EXPECT_TRUE(x11_wait_window_state(&main, skip_taskbar, true));
}

// With a tray and no taskbar entry wanted, minimising hides the window into
// the tray, from the caption's button as through the window manager: both
// leave it withdrawn, neither iconified nor shown.
TEST_F(main_window_screen, without_a_taskbar_entry_both_minimises_hide_into_the_tray)
{
    ASSERT_TRUE(screen_display().start_tray_host()) << screen_display().error();
    ASSERT_TRUE(x11_wait_tray_host(true));
    f.cfg.taskbar = false;
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_TRUE(x11_wait_window_state(&main, skip_taskbar, true));

    // Done only when the window manager has withdrawn the window and Qt has
    // read the unmap: a restore made before then finds Qt still thinking the
    // window mapped, so its map and activation come late and the activation
    // undoes the next minimise.
    auto hidden_into_tray = [&] {
        return QTest::qWaitFor([&] {
            return !main.isVisible() && !main.windowHandle()->isExposed() && x11_wm_state(&main) == 0 &&
                   !x11_window_has_state(&main, hidden);
        });
    };
    for (bool caption : {true, false}) {
        SCOPED_TRACE(caption ? "caption button" : "window manager");
        if (caption) {
            const QPoint button(main.width() - 7 - 1 - 22 - 11, 7 + 10);
            ASSERT_EQ(main.HitTest(button), HTMINBUTTON);
            const QPoint at = main.mapToGlobal(button);
            ASSERT_TRUE(screen_xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()),
                                        "click", "1"}));
        } else {
            ASSERT_TRUE(screen_xdotool({"windowminimize", "--sync", window_id()}));
        }
        EXPECT_TRUE(hidden_into_tray()) << "WM_STATE " << x11_wm_state(&main);
        EXPECT_EQ(saved_window_mode(), WMODE_minimised);

        main.RestoreWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        ASSERT_TRUE(QTest::qWaitFor([&] { return x11_wm_state(&main) == 1; }));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        // All the restore asked of the window manager (the map, the raise,
        // the activation) is handled before the next minimise: an activation
        // handled after it would undo it.
        ASSERT_TRUE(x11_wm_handled(&main));
        EXPECT_EQ(saved_window_mode(), WMODE_normal);
    }
}

TEST_F(main_window_screen, without_a_tray_host_close_minimises_onto_the_taskbar)
{
    ASSERT_TRUE(x11_wait_tray_host(false));
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    ASSERT_TRUE(wm_close());
    EXPECT_TRUE(x11_wait_window_state(&main, hidden, true));
    EXPECT_FALSE(x11_window_has_state(&main, skip_taskbar));
    EXPECT_TRUE(main.isMinimized());
    EXPECT_EQ(saved_window_mode(), WMODE_minimised);

    // Brought back by a dialog (a peer window's request).
    main.BringToFront();
    EXPECT_TRUE(x11_wait_window_state(&main, hidden, false));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
    EXPECT_EQ(saved_window_mode(), WMODE_normal);
}

} // namespace
