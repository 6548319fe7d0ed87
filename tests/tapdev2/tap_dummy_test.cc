// The "Null" adapter.

#include "tapdev2/tap_dummy.h"

#include <cstring>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "tap_ns.h"

TEST(tap_dummy, answers_configurations_at_once_and_drops_frames)
{
    const uint8_t mac[6] = {0x7A, 1, 2, 3, 4, 5};
    tap_dummy tap("Null", mac);
    tap_recorder rec;
    log_capture log;
    // Without a callback every operation asserts and does nothing else.
    tap.config(tap_conf{});
    tap.write(mac, 6);
    EXPECT_TRUE(log.contains("assert cb_"));
    EXPECT_TRUE(rec.configs.empty());

    ASSERT_TRUE(tap.init(&rec));
    EXPECT_FALSE(tap.init(&rec));
    tap.config(0x0A000001, 0xFF000000, {}, 0);
    ASSERT_EQ(rec.configs, std::vector<bool>{true}); // inside the call
    tap.config(tap_conf{});
    EXPECT_EQ(rec.configs.size(), 2u);
    tap.write(mac, 6);
    EXPECT_TRUE(rec.frames.empty());

    uint8_t got[6], other[6] = {0x7A, 9, 9, 9, 9, 9};
    tap.get_mac(got);
    EXPECT_EQ(std::memcmp(got, mac, 6), 0);
    EXPECT_TRUE(tap.set_mac(other));
    tap.get_mac(got);
    EXPECT_EQ(std::memcmp(got, other, 6), 0);
    EXPECT_EQ(tap.name(), "Null");
    tap.close();
    EXPECT_TRUE(tap.init(&rec));
}
