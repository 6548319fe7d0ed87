/*
 * Checks how an argument list becomes start settings. parse_command_line fills a win32_config and
 * a ui_start_options, and each case starts with fresh ones, so a default shows wherever an option
 * is absent or its value was refused.
 */
#include "client2/ui/settings/ui_command_line.h"

#include "client2/ui/settings/win32_config.h"

#include <gtest/gtest.h>

TEST(ui_command_line, options_left_to_right)
{
    struct tcase {
        std::vector<std::string> args;
        // 0 to 600 is accepted, anything else leaves the default 5. Auto start sets 180 itself, so
        // the later option wins: a 30 given before it is lost, one given after it stays.
        uint32_t timeout;
        bool auto_start;
        std::string folder;
    } cases[] = {
        {{}, 5, false, ""},
        {{"--auto-start", "--ipc-timeout", "30"}, 30, true, ""},
        {{"--ipc-timeout", "30", "--auto-start"}, 180, true, ""},
        {{"-t", "601"}, 5, false, ""},
        {{"-t", "-1"}, 5, false, ""},
        {{"-t", "5s"}, 5, false, ""},
        {{"-t", ""}, 5, false, ""},
        {{"-t", "0"}, 0, false, ""},
        {{"-t", "600"}, 600, false, ""},
        // An unusable argument is consumed all the same.
        {{"-t", "x", "-c", "/f"}, 5, false, "/f"},
        {{"-c"}, 5, false, ""},
        {{"-c", "/a", "--config", "/b"}, 5, false, "/b"},
        {{"-C", "/a", "--Auto-start", "-t"}, 5, false, ""},
    };
    for (const tcase& c : cases) {
        win32_config cfg;
        ui_start_options o;
        parse_command_line(c.args, cfg, o);
        std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(cfg.pipe_timeout, c.timeout) << what;
        EXPECT_EQ(cfg.auto_start, c.auto_start) << what;
        // Auto start alone also switches on quiet and no_splash.
        EXPECT_EQ(cfg.quiet, c.auto_start) << what;
        EXPECT_EQ(cfg.no_splash, c.auto_start) << what;
        EXPECT_EQ(o.settings_folder, c.folder) << what;
        EXPECT_FALSE(o.monitor_mode) << what;
    }
}

TEST(ui_command_line, monitor_takes_up_to_two_arguments)
{
    struct tcase {
        std::vector<std::string> args;
        std::string program, folder;
    } cases[] = {
        {{"-m"}, "", ""},
        {{"--monitor-upgrade", "/p"}, "/p", ""},
        {{"-m", "/p", "/f", "--no-splash"}, "/p", "/f"},
    };
    for (const tcase& c : cases) {
        win32_config cfg;
        ui_start_options o;
        parse_command_line(c.args, cfg, o);
        EXPECT_TRUE(o.monitor_mode);
        EXPECT_EQ(o.monitor_program, c.program);
        EXPECT_EQ(o.monitor_folder, c.folder);
        // Only the last row has four arguments. Its --no-splash must be read as an option again
        // once the monitor has taken its two.
        EXPECT_EQ(cfg.no_splash, c.args.size() == 4);
    }
}
