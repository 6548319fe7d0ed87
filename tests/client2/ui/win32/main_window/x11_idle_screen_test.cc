// The X server's idle counter and the tray host on the tests' own display.

#include "client2/ui/win32/main_window/idle_source.h"

#include "../screen_environment.h"
#include "support/child_process.h"
#include "support/x_display.h"

#include "../x11_state_probe.h"

#include <gtest/gtest.h>

namespace {

TEST(x11_idle_screen, pointer_input_resets_the_idle_counter)
{
    std::unique_ptr<idle_source> idle = x11_idle_source_create();
    ASSERT_NE(idle, nullptr);
    // Holds the reading that ended the wait, so it is at least 300 once the wait has passed.
    uint64_t before = 0;
    // The counter grows while nothing happens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle->idle_ms(before) && before >= 300; }, 10000));
    child_process move({"xdotool", "mousemove", "--sync", "400", "300"},
                       {"DISPLAY=" + screen_display().name()});
    ASSERT_EQ(child_process::exit_code(move.wait_exit(10000)), 0) << move.output();
    uint64_t after = 0;
    ASSERT_TRUE(idle->idle_ms(after));
    // Without a reset the counter would have gone on past before, so a smaller value can only come
    // from the pointer's move.
    EXPECT_LT(after, before);
}

TEST(x11_idle_screen, the_tray_host_comes_and_goes)
{
    ASSERT_TRUE(screen_display().start_tray_host()) << screen_display().error();
    EXPECT_TRUE(x11_wait_tray_host(true));
    screen_display().stop_tray_host();
    // The wait above has seen the host arrive, so this one tells of its going and not of a host
    // that never came.
    EXPECT_TRUE(x11_wait_tray_host(false));
}

} // namespace
