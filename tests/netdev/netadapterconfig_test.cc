// An adapter's IPv4 configuration by interface index, on a TAP link in a
// namespace of the test's own, read back with `ip`.

#include "netdev/netadapterconfig.h"

#include <net/if.h>

#include "netdev/dhcp_table.h"
#include "netdev/netdev_reg.h"
#include "netdev_ns.h"
#include "platform/registry.h"
#include "support/log_capture.h"

namespace {

// Gives a test one TAP link, tnl0, with its device record, and brings it up. The nac_ calls take
// an interface index, not a name, so the index is looked up once here and kept beside the device.
class netadapterconfig : public netdev_ns {
protected:
    void SetUp() override
    {
        netdev_ns::SetUp();
        // A skip or a fatal failure in the base SetUp ends just that function, so its outcome is
        // asked for before links are made in a namespace that may not be there.
        if (IsSkipped() || HasFatalFailure())
            return;
        tap = add_tap("tnl0", "Tarnell");
        ASSERT_TRUE(ns.ip({"link", "set", "tnl0", "up"}));
        // Interface numbers belong to a namespace, so the lookup has to happen inside it. An
        // unknown name gives 0, which the next check turns into a failure.
        in([&] { index = if_nametoindex("tnl0"); });
        ASSERT_NE(index, 0u);
    }
    std::string addrs() const { return ip({"-4", "addr", "show", "dev", "tnl0"}); }
    std::string routes() const { return ip({"-4", "route"}); }

    netdev_device tap;
    uint32_t index = 0;
};

} // namespace

TEST_F(netadapterconfig, static_addresses_replace_the_links_and_carry_the_metric)
{
    // This address is put on by hand. It has to outlive the three refused calls and go with the
    // first accepted one.
    ASSERT_TRUE(ns.ip({"addr", "add", "10.9.0.1/24", "dev", "tnl0"}));
    in([&] {
        log_capture log;
        // Unequal lists, and texts that are no address or mask, change nothing.
        EXPECT_FALSE(nac_enable_static(index, {"10.5.0.2", "10.6.0.2"}, {"255.255.255.0"}));
        EXPECT_TRUE(log.contains("assert addresses.size() == masks.size()"));
        EXPECT_FALSE(nac_enable_static(index, {"10.5.0.2"}, {"255.0.255.0"}));
        EXPECT_FALSE(nac_enable_static(index, {"10.5.0"}, {"255.255.255.0"}));
    });
    EXPECT_NE(addrs().find("10.9.0.1/24"), std::string::npos) << addrs();
    in([&] { EXPECT_TRUE(nac_enable_static(index, {"10.5.0.2", "10.6.0.2"}, {"255.255.255.0", "255.255.0.0"})); });
    EXPECT_EQ(addrs().find("10.9.0.1"), std::string::npos) << addrs();
    EXPECT_NE(routes().find("10.5.0.0/24 dev tnl0 proto kernel scope link src 10.5.0.2 metric 9000"),
              std::string::npos)
        << routes();
    EXPECT_NE(routes().find("10.6.0.0/16 dev tnl0 proto kernel scope link src 10.6.0.2 metric 9000"),
              std::string::npos)
        << routes();
}

TEST_F(netadapterconfig, gateways_and_the_connection_metric)
{
    in([&] {
        ASSERT_TRUE(nac_enable_static(index, {"10.5.0.2"}, {"255.255.255.0"}));
        // The 5 is the gateway's own share, added to the connection's metric: 9000 + 5 = 9005.
        EXPECT_TRUE(nac_set_gateways(index, {"10.5.0.1"}, std::vector<uint16_t>{5}));
    });
    EXPECT_NE(routes().find("default via 10.5.0.1 dev tnl0 proto static metric 9005"), std::string::npos)
        << routes();
    // A new metric moves the connected route and the gateway's, keeping the
    // gateway's own share.
    in([&] { EXPECT_TRUE(nac_set_connection_metric(index, 50)); });
    EXPECT_NE(routes().find("10.5.0.0/24 dev tnl0 proto kernel scope link src 10.5.0.2 metric 50"), std::string::npos)
        << routes();
    // The sum is made anew from the share: 50 + 5 = 55.
    EXPECT_NE(routes().find("default via 10.5.0.1 dev tnl0 proto static metric 55"), std::string::npos) << routes();
    uint32_t metric = 0;
    EXPECT_TRUE(reg_read_dword(netdev_tcpip_key(tap.guid), "InterfaceMetric", metric));
    EXPECT_EQ(metric, 50u);
    // An empty list takes the gateways away; metrics that do not match the
    // gateways change nothing.
    in([&] {
        EXPECT_FALSE(nac_set_gateways(index, {"10.5.0.1"}, std::vector<uint16_t>{1, 2}));
        EXPECT_TRUE(nac_set_gateways(index, {}, std::nullopt));
        // The call above shows that an empty list is accepted, so what fails here is the index,
        // which names no link.
        EXPECT_FALSE(nac_set_gateways(999, {}, std::nullopt));
    });
    EXPECT_EQ(routes().find("default"), std::string::npos) << routes();
}

TEST_F(netadapterconfig, dhcp_renews_from_the_kept_settings)
{
    in([&] {
        // Nothing kept: nothing to renew from.
        EXPECT_FALSE(nac_enable_dhcp(index));
        netdev_dhcp d;
        d.enabled = true;
        d.address = 0x0A070002;
        d.mask = 0xFFFF0000;
        d.lease = 3600;
        netdev_dhcp_set(tap.guid, d);
        EXPECT_TRUE(nac_enable_dhcp(index));
        EXPECT_TRUE(nac_enable_dns());
        EXPECT_TRUE(nac_set_wins_servers(index, {"10.7.0.1"}));
    });
    uint32_t dhcp = 0;
    EXPECT_TRUE(reg_read_dword(netdev_tcpip_key(tap.guid), "EnableDHCP", dhcp));
    EXPECT_EQ(dhcp, 1u);
    EXPECT_NE(addrs().find("10.7.0.2/16"), std::string::npos) << addrs();
    EXPECT_NE(routes().find("10.7.0.0/16 dev tnl0 proto kernel scope link src 10.7.0.2 metric 9000"),
              std::string::npos)
        << routes();
}
