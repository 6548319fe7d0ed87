#include "client2/engine/win32/engine_host.h"

#include <gtest/gtest.h>

#include "client2/engine/win32/engine_log.h"
#include "support/temp_dir.h"

// The engine's log settings reach the sink with every save of the settings,
// which follows every change: a user interface that turns the log file off
// or moves it is obeyed at once, not at the next start.
TEST(engine_host, log_sink_follows_the_settings_at_each_save)
{
    log_sink_hook old_sink = log_get_sink();
    log_set_sink(log_sink_engine);
    temp_dir dir;
    evl loop;
    {
        engine_host eng(loop);
        eng.config_dir() = dir.path();
        const struct {
            bool on;
            const char* file;
        } steps[] = {{true, "a.log"}, {false, "a.log"}, {true, "b.log"}};
        for (auto& s : steps) {
            eng.debug_log() = s.on;
            eng.debug_log_file() = dir.file(s.file);
            eng.config_save();
            log_printf("tst: %s %s\n", s.on ? "on" : "off", s.file);
        }
    }
    log_sink_engine_configure(false, "", 4 << 20);
    log_set_sink(old_sink);
    std::string a = temp_dir::read(dir.file("a.log")), b = temp_dir::read(dir.file("b.log"));
    EXPECT_NE(a.find("tst: on a.log\n"), std::string::npos) << a;
    EXPECT_EQ(a.find("tst: off a.log\n"), std::string::npos) << a;
    EXPECT_EQ(a.find("tst: on b.log\n"), std::string::npos) << a;
    EXPECT_NE(b.find("tst: on b.log\n"), std::string::npos) << b;
}
