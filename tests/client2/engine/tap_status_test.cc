// A domain's adapter as the system configured it, compared with what the
// domain expects, on a product TAP in a network namespace of the test's
// own. Needs root and /dev/net/tun.

#include "client2/engine/win32/domain_pause.h"
#include "engine_fixture.h"
#include "netdev/netdev_ns.h"
#include "netdev/tap_registry.h"
#include "tapdev2/tap_win32.h"

#include <unistd.h>

namespace {

// Keeps each configuration result in the order it came, so the test can wait for the first one and
// then check that no other came with it; frames and the close are ignored.
struct config_results : tapdev_cb {
    void on_tap_config(bool ok) override { configs.push_back(ok); }
    void on_frame(const uint8_t*, uint32_t) override {}
    void on_tap_close() override {}
    std::vector<bool> configs;
};

class tap_status_ns : public netdev_ns {};

TEST_F(tap_status_ns, the_mask_names_what_differs_from_the_domain)
{
    if (!netns_available() || access("/dev/net/tun", R_OK | W_OK) != 0)
        GTEST_SKIP() << "needs root, the ip command and /dev/net/tun";
    netdev_device dev = add_tap("tnl0", "Office");
    ASSERT_TRUE(ns.ip({"link", "set", "tnl0", "up"}));
    in([&] {
        // As the installation leaves it: the adapter takes its address by
        // DHCP.
        ASSERT_TRUE(win32_config_tapdev(dev.display_name));
        evl loop;
        ASSERT_TRUE(loop.init());
        temp_dir dir;
        win32_config cfg;
        cfg.config_dir = dir.path();
        win32_state st(cfg);
        recording_parts parts(loop);
        engine eng(loop, cfg, st, parts.parts());
        auto owned = std::make_unique<tap_win32>("Office", false, loop);
        // The domain takes ownership of the adapter below; moving the unique_ptr leaves the object
        // where it is, so this reference still drives it afterwards.
        tap_win32& tap = *owned;
        vpn_domain d("Office", std::move(owned), nullptr, eng.ctx());
        config_results rec;
        ASSERT_TRUE(tap.init(&rec));

        uint32_t mask = 0;
        EXPECT_FALSE(win32_tap_config_status(d, mask, 0));
        EXPECT_EQ(mask, TAPS_not_up) << "not up yet";

        d.state = VPN_up;
        d.addr = 0x0a140005;
        d.mask = 0xffff0000;
        EXPECT_FALSE(win32_tap_config_status(d, mask, 0));
        // Other bits may be set too, so only these three are compared: address and mask must
        // differ, and closed must be clear.
        EXPECT_EQ(mask & (TAPS_addr | TAPS_mask | TAPS_closed), uint32_t(TAPS_addr | TAPS_mask)) << mask;

        tap.config(d.addr, d.mask, {}, 0);
        // The result arrives through the loop; the turn limit makes a lost one fail the test
        // rather than hang it.
        for (int i = 0; i < 1000 && rec.configs.empty(); i++)
            loop.run_once(10);
        ASSERT_EQ(rec.configs, std::vector<bool>{true});
        EXPECT_TRUE(win32_tap_config_status(d, mask, 0)) << mask;
        EXPECT_EQ(mask, 0u);

        d.mask = 0xff000000;
        EXPECT_FALSE(win32_tap_config_status(d, mask, 0));
        EXPECT_EQ(mask, uint32_t(TAPS_mask));
        d.mask = 0xffff0000;
        tap.close();
        EXPECT_FALSE(win32_tap_config_status(d, mask, 0));
        EXPECT_NE(mask & TAPS_closed, 0u) << mask;
    });
}

} // namespace
