// The X server's idle counter and the tray host on the tests' own display.

#include "client2/ui/win32/idle_source.h"

#include "screen_environment.h"
#include "support/child_process.h"
#include "support/x_display.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace {

// Waits until this process sees the tray host as `want`. Once it does, Qt's
// request to watch the tray's window is sent at once, so that a tray host
// stopped right after still reaches it.
bool wait_tray(bool want)
{
    bool ok = QTest::qWaitFor([want] { return QSystemTrayIcon::isSystemTrayAvailable() == want; }, 10000);
    xcb_flush(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
    return ok;
}

TEST(x11_idle_screen, pointer_input_resets_the_idle_counter)
{
    std::unique_ptr<idle_source> idle = x11_idle_source_create();
    ASSERT_NE(idle, nullptr);
    uint64_t before = 0;
    // The counter grows while nothing happens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle->idle_ms(before) && before >= 300; }, 10000));
    child_process move({"xdotool", "mousemove", "--sync", "400", "300"},
                       {"DISPLAY=" + screen_display().name()});
    ASSERT_EQ(child_process::exit_code(move.wait_exit(10000)), 0) << move.output();
    uint64_t after = 0;
    ASSERT_TRUE(idle->idle_ms(after));
    EXPECT_LT(after, before);
}

TEST(x11_idle_screen, the_tray_host_comes_and_goes)
{
    ASSERT_TRUE(screen_display().start_tray_host()) << screen_display().error();
    EXPECT_TRUE(wait_tray(true));
    screen_display().stop_tray_host();
    EXPECT_TRUE(wait_tray(false));
}

} // namespace
