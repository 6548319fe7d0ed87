/*
 * Checks on an X display which windows carry _NET_WM_STATE_SKIP_TASKBAR. The starting window must
 * have it without being asked, while a plain widget starts without it, then gains and loses it as
 * its taskbar button is switched off and on.
 */
#include "client2/ui/win32/main_window/dialog_starting.h"
#include "client2/ui/win32/controls/ui_window.h"

#include "../x11_state_probe.h"

#include <gtest/gtest.h>

namespace {

bool wait_skips_taskbar(QWidget* w, bool want) { return x11_wait_window_state(w, "_NET_WM_STATE_SKIP_TASKBAR", want); }

TEST(x11_taskbar_screen, the_splash_and_switched_windows_skip_the_taskbar)
{
    CDialogStarting* d = show_starting_window(IDS_STARTING);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    EXPECT_TRUE(wait_skips_taskbar(d, true));
    close_starting_window();

    QWidget w;
    w.resize(200, 100);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(wait_skips_taskbar(&w, false));
    ui_set_window_taskbar_button(&w, false);
    // Exposure is awaited again after each switch, so the state is read from a window that is on
    // the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(wait_skips_taskbar(&w, true));
    ui_set_window_taskbar_button(&w, true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(wait_skips_taskbar(&w, false));
}

} // namespace
