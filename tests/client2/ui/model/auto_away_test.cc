// Automatic away, stepped with idle times as the 1-second timer sees them.

#include "client2/ui/model/auto_away.h"

#include "client2/shared/ipc_types.h"
#include "support/ui_fixture.h"

#include <gtest/gtest.h>

namespace {

struct auto_away : ::testing::Test {
    ui_fixture f;
    // Going away needs both presence and sta_auto_away, so the fixture switches them on and a test
    // turns off what it is about. The limit is in seconds, while auto_away_tick takes
    // milliseconds.
    auto_away()
    {
        f.cfg.presence = true;
        f.cfg.sta_auto_away = true;
        f.cfg.auto_away_sec = 3;
    }
    // The status of every set_config sent so far.
    std::vector<std::string> sent_statuses()
    {
        std::vector<std::string> out;
        for (const bytes& m : f.link.sent) {
            // The emptiness check comes first because m[0] must not be read from an empty message.
            if (m.empty() || uint8_t(m[0]) != IPC_set_config)
                continue;
            parser p(m);
            // Steps over the type byte; the config record starts right behind it and would be
            // misread otherwise.
            msg_get_u8(p);
            shared_config c;
            shared_config_read(p, c);
            // The suffix keeps an automatic away apart from one the user chose, as both carry the
            // same status text.
            out.push_back(c.core_status + (c.auto_away ? " auto" : ""));
        }
        return out;
    }
};

TEST_F(auto_away, idle_past_the_limit_goes_away_once_and_input_comes_back)
{
    EXPECT_FALSE(auto_away_tick(f.u, 3999)); // 3 whole seconds: not above the limit
    // 4000 ms make 4 whole seconds, above the limit of 3. The return value reports a change, so
    // the later ticks of the same idle period give false.
    EXPECT_TRUE(auto_away_tick(f.u, 4000));
    EXPECT_FALSE(auto_away_tick(f.u, 5000));
    EXPECT_FALSE(auto_away_tick(f.u, 60000));
    EXPECT_TRUE(auto_away_tick(f.u, 0));
    EXPECT_FALSE(auto_away_tick(f.u, 0));
    // Six ticks caused two messages: one on going away, one on coming back with the status and the
    // automatic mark cleared.
    EXPECT_EQ(sent_statuses(), (std::vector<std::string>{"%away auto", ""}));
    EXPECT_FALSE(f.cfg.auto_away);
}

TEST_F(auto_away, a_chosen_status_or_presence_off_is_left_alone)
{
    struct row {
        const char* name;
        bool presence;
        bool setting;
        const char* status;
    } rows[] = {
        {"busy", true, true, "%busy"},
        {"custom", true, true, "out to lunch"},
        {"presence off", false, true, ""},
        {"automatic away off", true, false, ""},
    };
    for (const row& r : rows) {
        // Each row gets a fixture of its own, so no status or sent message carries over from the
        // row before.
        ui_fixture g;
        g.cfg.presence = r.presence;
        g.cfg.sta_auto_away = r.setting;
        g.cfg.auto_away_sec = 3;
        g.cfg.core_status = r.status;
        EXPECT_FALSE(auto_away_tick(g.u, 100000)) << r.name;
        // Input must not clear a status that auto_away_tick did not set itself, or "%busy" would
        // be lost here.
        EXPECT_FALSE(auto_away_tick(g.u, 0)) << r.name;
        EXPECT_TRUE(g.link.sent.empty()) << r.name;
        EXPECT_EQ(g.cfg.core_status, r.status) << r.name;
    }
}

TEST_F(auto_away, switched_off_while_away_stays_away_until_input)
{
    ASSERT_TRUE(auto_away_tick(f.u, 10000));
    // The setting governs going away, not coming back: with it off, the automatic away already in
    // force still ends at the next input.
    f.cfg.sta_auto_away = false;
    EXPECT_FALSE(auto_away_tick(f.u, 20000));
    EXPECT_TRUE(auto_away_tick(f.u, 500));
    EXPECT_EQ(sent_statuses(), (std::vector<std::string>{"%away auto", ""}));
}

TEST_F(auto_away, idle_times_beyond_32_bits_still_count)
{
    // 50 days of milliseconds: a 32-bit tick count would have wrapped.
    EXPECT_TRUE(auto_away_tick(f.u, uint64_t(50) * 24 * 3600 * 1000));
    EXPECT_EQ(f.cfg.core_status, "%away");
}

} // namespace
