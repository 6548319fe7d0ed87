/*
 * Checks what a changed system version leads to and how the application starts, turns and stops.
 * The decision is made by upgrade_check from two stored values and carried out by upgrade_apply;
 * win32_app runs the check inside init, between loading the settings and starting the engine. A
 * fake engine and recording adapters keep the calls they receive in order, so the tests compare
 * call lists instead of touching real adapters. The application tests drive the loop themselves
 * through poll and finish a successful init with cleanup.
 */
#include "client2/engine/win32/win32_app.h"

#include <csignal>
#include <gtest/gtest.h>

#include "client2/engine/win32/adapter_ops.h"
#include "client2/engine/win32/power_mon.h"
#include "client2/engine/win32/upgrade_check.h"
#include "fake_engine.h"
#include "recording_adapters.h"
#include "platform/os_version.h"
#include "support/log_capture.h"

namespace {

os_version_info version(uint32_t major, uint32_t minor, uint32_t build)
{
    os_version_info v;
    v.major = major;
    v.minor = minor;
    v.build = build;
    return v;
}

} // namespace

TEST(upgrade_check, decisions_from_the_stored_and_the_running_version)
{
    // Zero in both stored values means nothing was stored yet. A new major version, 6.1 to 10.0,
    // asks for an update and a reinstall. Within 10.0 the move from build 10586 to 17763 asks for
    // the update alone, while 17763 to 19041 only has the new build saved.
    const struct {
        const char* what;
        uint64_t vbyte, vbyte2;
        os_version_info now;
        bool update, reinstall, save;
        const char* log;
    } cases[] = {
        {"first start", 0, 0, version(10, 0, 19045), false, false, true, "init: v_byte\ninit: os_build_number\n"},
        {"same system", vbyte_encode(10, 0), 19045, version(10, 0, 19045), false, false, false, ""},
        {"from 6.1", vbyte_encode(6, 1), 7601, version(10, 0, 17763), true, true, true,
         "init: os upgrade\ninit: v_byte update\ninit: os_build_number update\n"},
        {"early windows 10 build", vbyte_encode(10, 0), 10586, version(10, 0, 17763), true, false, true,
         "init: win 10 upgrade\ninit: os_build_number update\n"},
        {"later build", vbyte_encode(10, 0), 17763, version(10, 0, 19041), false, false, true,
         "init: os_build_number update\n"},
    };
    for (auto& c : cases) {
        // A fresh capture for each row, because the log text is compared whole and not searched.
        log_capture cap;
        // Copies, because upgrade_check writes to both: afterwards they hold the running version
        // in every row, also where no update is due.
        uint64_t vb = c.vbyte, vb2 = c.vbyte2;
        upgrade_decision d = upgrade_check(vb, vb2, c.now);
        EXPECT_EQ(d.update, c.update) << c.what;
        EXPECT_EQ(d.reinstall, c.reinstall) << c.what;
        EXPECT_EQ(d.save_state, c.save) << c.what;
        EXPECT_EQ(cap.text(), c.log) << c.what;
        EXPECT_EQ(vb, vbyte_encode(c.now.major, c.now.minor)) << c.what;
        EXPECT_EQ(vb2, c.now.build) << c.what;
    }
    uint32_t major, minor;
    // Zero is kept for "nothing stored", so even version 0.0 must encode to another value and
    // still decode to major 0. For 6.3 the two decoded parts give 6 * 10 + 3 = 63.
    vbyte_decode(vbyte_encode(0, 0), major, minor);
    EXPECT_NE(vbyte_encode(0, 0), 0u);
    EXPECT_EQ(major, 0u);
    vbyte_decode(vbyte_encode(6, 3), major, minor);
    EXPECT_EQ(major * 10 + minor, 63u);
}

TEST(upgrade_check, update_and_reinstall_remove_the_right_adapters)
{
    log_capture cap;
    evl loop;
    fake_engine engine(loop);
    engine.bridge = "lan0";
    // Beta has its first flag off and is passed over. Gamma has both on, so its bridge goes before
    // the adapter itself. Omega looks like Alpha but stands after Gamma, where the walk has ended.
    engine.records = {{"Alpha", true, false}, {"Beta", false, false}, {"Gamma", true, true}, {"Omega", true, false}};
    recording_adapters adapters;
    upgrade_decision d;
    d.update = true;
    d.reinstall = true;
    upgrade_apply(engine, adapters, d);
    // The walk ends at the roaming gateway record.
    EXPECT_EQ(adapters.calls, (std::vector<std::string>{"del Alpha", "del_bridge Gamma lan0", "del Gamma", "del *",
                                                         "clean", "add Tarnell"}));
    EXPECT_TRUE(engine.reinstall);
    // The bridge was just deleted, so its name is emptied and the settings are saved once.
    EXPECT_EQ(engine.bridge, "");
    EXPECT_EQ(engine.calls, std::vector<std::string>{"config_save"});
    EXPECT_TRUE(cap.contains("init: start tap update\n"));
    EXPECT_TRUE(cap.contains("init: reinstall tap\n"));
    EXPECT_TRUE(cap.contains("tap: 2 cleaned\n"));
}

TEST(win32_app, init_checks_the_upgrade_then_starts)
{
    log_capture cap;
    evl loop;
    fake_engine engine(loop);
    recording_adapters adapters;
    power_mon power(loop);
    {
        win32_app app(engine, adapters, loop, &power);
        ASSERT_TRUE(app.init(false));
        // The fixed system record: the first start stores it, no adapter
        // work follows. The settings are left to the engine's start, which
        // writes them once.
        EXPECT_EQ(engine.calls, (std::vector<std::string>{"config_load", "state_load", "state_save", "start"}));
        // A value other than zero is what keeps the next start from being taken for a first one.
        EXPECT_NE(engine.vbyte, 0u);
        EXPECT_EQ(engine.vbyte2, 19045u);
        EXPECT_TRUE(adapters.calls.empty());
        EXPECT_TRUE(app.poll());
        app.cleanup();
        EXPECT_EQ(engine.calls.back(), "shutdown");
    }

    // Settings that cannot be loaded skip the check; the engine still starts.
    engine.calls.clear();
    engine.load_ok = false;
    win32_app again(engine, adapters, loop, &power);
    ASSERT_TRUE(again.init(false));
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"config_load", "start"}));
    again.cleanup();

    engine.calls.clear();
    // load_ok is still false from the case above, so the two calls are the load and the refused
    // start, and init passes the failure on.
    engine.start_ok = false;
    win32_app failing(engine, adapters, loop, &power);
    EXPECT_FALSE(failing.init(true));
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"config_load", "start"}));
}

TEST(win32_app, power_events_reach_the_engine_on_the_loop_thread_one_per_turn)
{
    log_capture cap;
    evl loop;
    fake_engine engine(loop);
    // With the settings not loaded, init skips the upgrade check, which has no part in this test.
    engine.load_ok = false;
    recording_adapters adapters;
    win32_app app(engine, adapters, loop);
    ASSERT_TRUE(app.init(true));
    engine.calls.clear();

    // Both arrive before the loop turns: the older goes first, and the newer
    // is not left behind.
    std::thread([&] {
        app.power_suspend();
        app.power_resume();
    }).join();
    EXPECT_TRUE(app.poll());
    // One turn delivers one event, although both were waiting; the second poll brings the other.
    EXPECT_EQ(engine.calls, std::vector<std::string>{"power_suspend"});
    EXPECT_TRUE(app.poll());
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"power_suspend", "power_resume"}));
    app.cleanup();
}

TEST(win32_app, stop_signal_ends_the_current_turn)
{
    log_capture cap;
    evl loop;
    fake_engine engine(loop);
    engine.load_ok = false;
    recording_adapters adapters;
    power_mon power(loop);
    win32_app app(engine, adapters, loop, &power);
    ASSERT_TRUE(app.init(false));
    // The signal thread wakes the loop out of its 500 ms wait.
    std::thread signaller([&] { win32_app::on_stop_signal(SIGINT, &app); });
    // The signal may come before or during a wait, so the number of turns is not fixed; it only
    // has to stay below ten.
    int turns = 0;
    while (app.poll())
        ASSERT_LT(++turns, 10);
    // Joined before the checks, so that the handler has finished, its log line included.
    signaller.join();
    EXPECT_TRUE(app.stop_requested());
    EXPECT_TRUE(cap.contains("SIGINT\n"));
    app.cleanup();
    EXPECT_EQ(engine.calls.back(), "shutdown");
}
