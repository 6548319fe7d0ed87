// VPN domains on product TAPs in a network namespace of the test's own: a
// domain's adapter as the system configured it, compared with what the
// domain expects, and a gateway network's domain bridged with the LAN by
// the real adapter jobs.

#include "client2/engine/adapter/adapter_layer.h"
#include "client2/engine/win32/domain_pause.h"
#include "support/child_process.h"
#include "support/fake_resolve1.h"
#include "support/private_bus.h"
#include "../engine_fixture.h"
#include "../vlan_ns.h"
#include "netdev/tap_registry.h"
#include "tapdev2/tap_win32.h"

#include <net/if.h>

namespace {

// Keeps the outcome of each adapter configuration in order. Frames and the close are ignored,
// because the tests ask for the adapter's status directly.
struct config_results : tapdev_cb {
    void on_tap_config(bool ok) override { configs.push_back(ok); }
    void on_frame(uint8_t*, uint32_t) override {}
    void on_tap_close() override {}
    std::vector<bool> configs;
};

TEST_F(vlan_ns, the_adapter_status_names_what_differs_from_the_domain)
{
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
        // The domain takes ownership of the adapter, so a reference is kept to configure and close
        // it from here. It is good for as long as the domain lives.
        auto owned = std::make_unique<tap_win32>("Office", false, loop);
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
        // Just these three bits are compared: address and mask must differ and the adapter must
        // count as open. Other findings may be present at this point.
        EXPECT_EQ(mask & (TAPS_addr | TAPS_mask | TAPS_closed), uint32_t(TAPS_addr | TAPS_mask)) << mask;

        tap.config(d.addr, d.mask, {}, 0);
        // The result arrives through the loop, so it is run until one is there, for at most 1000
        // rounds of 10 ms, about ten seconds.
        for (int i = 0; i < 1000 && rec.configs.empty(); i++)
            loop.run_once(10);
        ASSERT_EQ(rec.configs, std::vector<bool>{true});
        EXPECT_TRUE(win32_tap_config_status(d, mask, 0)) << mask;
        EXPECT_EQ(mask, 0u);

        // The domain now expects a /8 while the adapter still has its /16, so the mask is the
        // single finding. It is put back before the close, which leaves the closed adapter as the
        // new difference.
        d.mask = 0xff000000;
        EXPECT_FALSE(win32_tap_config_status(d, mask, 0));
        EXPECT_EQ(mask, uint32_t(TAPS_mask));
        d.mask = 0xffff0000;
        tap.close();
        EXPECT_FALSE(win32_tap_config_status(d, mask, 0));
        EXPECT_NE(mask & TAPS_closed, 0u) << mask;
    });
}

// The DNS settings of the adapter's DHCP answers against what resolved
// holds for the link: another server or domain there is a DHCP finding;
// without resolved nothing is compared.
TEST_F(vlan_ns, dns_settings_that_resolved_does_not_hold_are_a_dhcp_finding)
{
    netdev_device dev = add_tap("tnl0", "Office");
    ASSERT_TRUE(ns.ip({"link", "set", "tnl0", "up"}));
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    // Held by pointer so that the service can be taken away in the middle of the test while the
    // bus stays.
    auto resolved = std::make_unique<fake_resolve1>();
    ASSERT_TRUE(resolved->ok());
    in([&] {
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
        tap_win32& tap = *owned;
        vpn_domain d("Office", std::move(owned), nullptr, eng.ctx());
        config_results rec;
        ASSERT_TRUE(tap.init(&rec));
        d.state = VPN_up;
        d.addr = 0x0a140005;
        d.mask = 0xffff0000;
        tap_conf c;
        c.ip = d.addr;
        c.mask = d.mask;
        c.dns = {0x0a140035};
        c.domain = "office.test";
        tap.config(c);
        for (int i = 0; i < 1000 && rec.configs.empty(); i++)
            loop.run_once(10);
        ASSERT_EQ(rec.configs, std::vector<bool>{true});
        const int index = int(if_nametoindex("tnl0"));
        uint32_t mask = 0;
        EXPECT_TRUE(win32_tap_config_status(d, mask, 0)) << mask;

        resolved->hold(index, {0x08080808}, {"office.test"});
        EXPECT_FALSE(win32_tap_config_status(d, mask, 0));
        EXPECT_EQ(mask, uint32_t(TAPS_dhcp));
        // Now the server is right and the domain is not: resolved writes a leading "~" for a
        // domain used for routing queries alone, which does not count as the search domain
        // office.test.
        resolved->hold(index, {0x0a140035}, {"~office.test"});
        EXPECT_FALSE(win32_tap_config_status(d, mask, 0));
        EXPECT_EQ(mask, uint32_t(TAPS_dhcp));
        resolved->hold(index, {0x0a140035}, {"office.test"});
        EXPECT_TRUE(win32_tap_config_status(d, mask, 0)) << mask;

        // A wrong server is set just before the service goes away, so the pass that follows comes
        // from its absence and not from settings that happen to match.
        resolved->hold(index, {0x08080808}, {});
        resolved.reset();
        EXPECT_TRUE(win32_tap_config_status(d, mask, 0)) << mask;
    });
}

// The gateway of a gateway network bridges its domain's TAP with the LAN
// link that carries its control connection; the domain is set up again
// and the settings keep the bridge's name.
TEST_F(vlan_ns, a_gateway_domain_is_bridged_with_the_lan)
{
    const std::string name = vpn_roaming_domain_name("G");
    add_tap("tnl0", name);
    // A veth end has a carrier only while its peer is up too, so far0 is brought up along with
    // lan0, the end that plays the LAN link.
    ASSERT_TRUE(ns.ip({"link", "add", "lan0", "type", "veth", "peer", "name", "far0"}));
    ASSERT_TRUE(ns.ip({"link", "set", "far0", "up"}));
    ASSERT_TRUE(ns.ip({"link", "set", "lan0", "up"}));
    ASSERT_TRUE(ns.ip({"addr", "add", "10.9.0.2/24", "dev", "lan0"}));
    in([&] {
        evl loop;
        ASSERT_TRUE(loop.init());
        temp_dir dir;
        win32_config cfg;
        cfg.config_dir = dir.path();
        win32_state st(cfg);
        recording_parts parts(loop);
        adapter_layer_netdev adapters;
        engine eng(loop, cfg, st, engine_parts{parts.host, &parts.tun, nullptr, &adapters, &parts.watch});
        eng.ses().set_control_address(0x0a090002);
        vpn_domain_cfg c;
        c.roaming = true;
        c.gateway = true;
        c.net_id = "G";
        cfg.vpn[name] = c;
        ASSERT_EQ(eng.vpn().add_vpn_domain(name, false), 1);
        // Returns before the bridge exists: the domain is in VPN_bridging right away, and the
        // adapter jobs finish while the loop runs. The bridge name in the settings marks the end,
        // waited for at most 1200 rounds of 50 ms, one minute.
        eng.vpn().setup_bridge(name);
        EXPECT_EQ(eng.vpn().find(name)->state, VPN_bridging);
        for (int i = 0; i < 1200 && cfg.vpn_bridge.empty(); i++)
            loop.run_once(50);
        EXPECT_EQ(cfg.vpn_bridge, "tnlbr0");
        EXPECT_EQ(eng.vpn().find(name)->state, VPN_created) << "set up again, not enabled";
    });
    std::string links;
    // Asks the system itself and not the engine: both the domain's TAP and the LAN link must be
    // listed among the bridge ports.
    ASSERT_TRUE(run_tool(ns.exec({"bridge", "link"}), "", links));
    EXPECT_NE(links.find("tnl0"), std::string::npos) << links;
    EXPECT_NE(links.find("master tnlbr0"), std::string::npos) << links;
    EXPECT_NE(links.find("lan0"), std::string::npos) << links;
}

} // namespace
