// The adapters' registry values and bindings, with their effects on the
// links of a namespace of the test's own.

#include "netdev/tap_registry.h"

#include "netdev/netcfg.h"
#include "netdev/netdev_list.h"
#include "netdev/netdev_reg.h"
#include "netdev_ns.h"
#include "platform/lock_file.h"
#include "platform/os_version.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/log_capture.h"

namespace {

// The calls under test take this name to mean tnl0, although SetUp adds that adapter as "Tarnell";
// the checks then read tnl0's keys and link.
const char* const tap_display = "Tarnell Network Interface";

// Gives every test two TAPs with device records and a veth pair, which stands for adapters that
// are not the product's. Calls under test run inside in(), while value(), ip() and sysctl() read
// back what they left in the registry and on the links.
class tap_registry : public netdev_ns {
protected:
    void SetUp() override
    {
        netdev_ns::SetUp();
        // A skip in the base SetUp returns from that function only, so it has to be asked for here
        // before links are made.
        if (IsSkipped())
            return;
        tnl0 = add_tap("tnl0", "Tarnell");
        tnl1 = add_tap("tnl1", "Tarnell 2");
        ASSERT_TRUE(ns.ip({"link", "add", "ve0", "type", "veth", "peer", "name", "ve1"}));
        ASSERT_TRUE(ns.ip({"link", "set", "tnl0", "up"}));
    }

    static std::string value(const std::string& key, const std::string& name)
    {
        uint32_t type = 0;
        // Stays in place when nothing is read, so a test can tell an absent value from an empty
        // one.
        std::string data = "<none>";
        reg_get_value(reg_root::local_machine, key, name, type, data, false);
        return data;
    }
    // Lays the number out as four bytes, lowest first, the way a REG_dword is stored: 9000 is
    // 0x2328 and becomes 28 23 00 00. The initializer list keeps the zero bytes, which a C string
    // would cut off.
    static std::string dword(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
    std::string binding(const std::string& guid, const std::string& component) const
    {
        return value(netdev_bindings_key(guid), component);
    }

    // Filled in by SetUp; their GUIDs lead to the registry keys that the tests read.
    netdev_device tnl0, tnl1;
};

} // namespace

TEST_F(tap_registry, tcpip_values_of_an_adapter)
{
    // A failed ASSERT inside the lambda returns from the lambda only, so the checks after it may
    // still run.
    in([&] {
        ASSERT_TRUE(win32_config_tapdev(tap_display));
        EXPECT_FALSE(win32_config_tapdev("nosuch"));
    });
    std::string key = netdev_tcpip_key(tnl0.guid);
    EXPECT_EQ(value(key, "EnableDHCP"), dword(1));
    EXPECT_EQ(value(key, "IPAutoconfigurationEnabled"), dword(0));
    EXPECT_EQ(value(key, "DisableDynamicUpdate"), dword(1));
    EXPECT_EQ(value(key, "RegistrationEnabled"), dword(0));

    // Neither 0 nor 1, so a 1 afterwards must have been written by the call, and a 7 further down
    // shows that a failed call leaves the output alone.
    uint8_t on = 7;
    ASSERT_TRUE(get_tap_dhcp_enabled(tnl0.guid, on));
    EXPECT_EQ(on, 1);
    // Another type, another size or a malformed GUID count as absent.
    for (auto bad : {std::pair<uint32_t, std::string>{REG_sz, "1"}, {REG_binary, "\1\0\0\0\0"}}) {
        ASSERT_TRUE(reg_set_value(reg_root::local_machine, key, "EnableDHCP", bad.first, bad.second));
        on = 7;
        EXPECT_FALSE(get_tap_dhcp_enabled(tnl0.guid, on));
        EXPECT_EQ(on, 7);
    }
    EXPECT_FALSE(get_tap_dhcp_enabled("..\\..", on));
}

TEST_F(tap_registry, gateway_records_and_the_ipv6_default_route)
{
    std::string key = netdev_tcpip_key(tnl0.guid);
    in([&] {
        // Not a dotted IPv4 address: refused before anything is written.
        for (const char* bad : {"10.1.2", "10.1.2.256", "gw.example", ""})
            EXPECT_FALSE(win32_set_gw_tapdev(tap_display, std::string(bad))) << bad;
    });
    EXPECT_EQ(value(key, "DefaultGateway"), "<none>");

    in([&] { ASSERT_TRUE(win32_set_gw_tapdev(tap_display, std::string("10.1.2.3"))); });
    // Eight characters and two NULs, one ending the string and one ending the list. The explicit
    // length of 10 is needed, as the constructor would otherwise stop at the first NUL.
    EXPECT_EQ(value(key, "DefaultGateway"), std::string("10.1.2.3\0\0", 10));
    EXPECT_EQ(value(key, "InterfaceMetric"), dword(9000));
    std::string routes = ip({"-6", "route", "show", "default"});
    EXPECT_NE(routes.find("default via fd54:6172:6e65:6c6c::a01:203 dev tnl0"), std::string::npos) << routes;
    EXPECT_NE(routes.find("metric 9000 onlink"), std::string::npos) << routes;
    // The same gateway again is the state wanted already.
    in([&] { EXPECT_TRUE(win32_set_gw_tapdev(tap_display, std::string("10.1.2.3"))); });

    in([&] {
        // An empty optional removes the gateway. Unlike setting the same gateway twice, removing
        // it twice fails the second time.
        ASSERT_TRUE(win32_set_gw_tapdev(tap_display, std::nullopt));
        // Nothing left to remove.
        EXPECT_FALSE(win32_set_gw_tapdev(tap_display, std::nullopt));
        EXPECT_FALSE(win32_set_gw_tapdev("nosuch", std::string("10.1.2.3")));
    });
    EXPECT_EQ(ip({"-6", "route", "show", "default"}), "");
    EXPECT_EQ(value(key, "InterfaceMetric"), "<none>");
}

TEST_F(tap_registry, hardware_address_is_recorded_and_forgotten)
{
    in([&] {
        ASSERT_TRUE(win32_set_hw_tapdev("Tarnell 2", std::string("02AABBCCDDEE")));
        EXPECT_FALSE(win32_set_hw_tapdev("nosuch", std::string("02AABBCCDDEE")));
    });
    EXPECT_EQ(value(netdev_driver_key(tnl1.guid), "NetworkAddress"), "02AABBCCDDEE");
    // Starts after the first change, so the captured text comes from the two removals alone.
    log_capture log;
    in([&] {
        EXPECT_TRUE(win32_set_hw_tapdev("Tarnell 2", std::nullopt));
        // No value to delete: logged, still true.
        EXPECT_TRUE(win32_set_hw_tapdev("Tarnell 2", std::nullopt));
    });
    EXPECT_TRUE(log.contains("tap: RegDeleteValue(NetworkAddress) failed, 2\n")) << log.text();
    EXPECT_EQ(value(netdev_driver_key(tnl1.guid), "NetworkAddress"), "<none>");
}

TEST_F(tap_registry, rebind_switches_one_binding_with_its_effect)
{
    uint8_t was = 9;
    in([&] {
        // Nothing has set this binding before, and it is reported as bound; the old state goes to
        // the last argument.
        ASSERT_TRUE(rebind(tap_display, "ms_tcpip6", false, &was));
        EXPECT_EQ(was, 1);
        // The wanted state already: nothing changes, the state found is told.
        EXPECT_FALSE(rebind(tap_display, "ms_tcpip6", false, &was));
        EXPECT_EQ(was, 0);
    });
    // The sysctl is the inverse of the binding: unbound reads 1, bound reads 0. tnl1 shows that
    // the other adapter is left alone.
    EXPECT_EQ(sysctl("net/ipv6/conf/tnl0/disable_ipv6"), "1");
    EXPECT_EQ(sysctl("net/ipv6/conf/tnl1/disable_ipv6"), "0");

    log_capture log;
    in([&] {
        EXPECT_FALSE(rebind("nosuch", "ms_tcpip6", true, &was));
        EXPECT_FALSE(rebind(tap_display, "ms_nosuch", false, &was));
        // The argument for the old state may be left out.
        ASSERT_TRUE(rebind(tap_display, "ms_tcpip6", true));
    });
    EXPECT_TRUE(log.contains("tap: (nosuch) not found\n"));
    EXPECT_EQ(sysctl("net/ipv6/conf/tnl0/disable_ipv6"), "0");

    // TCP/IP unbound: the link's IPv4 addresses go; a record-only binding.
    ASSERT_TRUE(ns.ip({"addr", "add", "10.3.0.1/24", "dev", "tnl0"}));
    in([&] {
        ASSERT_TRUE(rebind(tap_display, "ms_tcpip", false));
        ASSERT_TRUE(rebind(tap_display, "ms_msclient", false));
        EXPECT_FALSE(rebind(tap_display, "ms_msclient", false, &was));
        EXPECT_EQ(was, 0);
    });
    EXPECT_EQ(ip({"-4", "addr", "show", "dev", "tnl0"}).find("inet "), std::string::npos);
    // For this component the registry value is the only trace of the change, and it is written for
    // the named adapter alone.
    EXPECT_EQ(binding(tnl0.guid, "ms_msclient"), dword(0));
    EXPECT_EQ(binding(tnl1.guid, "ms_msclient"), "<none>");
}

TEST_F(tap_registry, bridge_binding_follows_the_layers_bridge_link)
{
    log_capture log;
    // ve0 has no connection name from SetUp, so it is addressed by its link name. Without the
    // bridge link the call fails and does not create one.
    in([&] { EXPECT_FALSE(rebind("ve0", "ms_bridge", true)); });
    EXPECT_TRUE(log.contains("tap: bridge link tnlbr0 does not exist\n")) << log.text();

    ASSERT_TRUE(ns.ip({"link", "add", netdev_bridge_link, "type", "bridge"}));
    in([&] { ASSERT_TRUE(rebind("ve0", "ms_bridge", true)); });
    EXPECT_NE(ip({"link", "show", "dev", "ve0"}).find("master tnlbr0"), std::string::npos);
    in([&] { ASSERT_TRUE(rebind("ve0", "ms_bridge", false)); });
    EXPECT_EQ(ip({"link", "show", "dev", "ve0"}).find("master"), std::string::npos);
}

TEST_F(tap_registry, bridge_bindings_of_a_joining_and_leaving_adapter)
{
    ASSERT_TRUE(ns.ip({"link", "add", netdev_bridge_link, "type", "bridge"}));
    // Gives ve0 an IPv4 address to lose, otherwise the check for "inet " after joining would pass
    // without any unbinding.
    ASSERT_TRUE(ns.ip({"addr", "add", "10.4.0.2/24", "dev", "ve0"}));
    std::string ve0 = netdev_name_guid("ve0");
    os_version_info w10;
    os_version_get(w10);
    // Only the version numbers differ from the running system's: 6.1 selects the Windows 7
    // behaviour, whatever the host reports.
    os_version_info w7 = w10;
    w7.major = 6;
    w7.minor = 1;

    // Another adapter joins: into the bridge, TCP/IP and IPv6 off, the
    // packet scheduler left alone.
    in([&] { ASSERT_TRUE(set_bridge_bindings("ve0", true, w10)); });
    EXPECT_NE(ip({"link", "show", "dev", "ve0"}).find("master tnlbr0"), std::string::npos);
    EXPECT_EQ(sysctl("net/ipv6/conf/ve0/disable_ipv6"), "1");
    EXPECT_EQ(ip({"-4", "addr", "show", "dev", "ve0"}).find("inet "), std::string::npos);
    EXPECT_EQ(binding(ve0, "ms_lltdio"), dword(0));
    EXPECT_EQ(binding(ve0, "ms_pacer"), "<none>");
    in([&] { ASSERT_TRUE(set_bridge_bindings("ve0", false, w10)); });
    EXPECT_EQ(ip({"link", "show", "dev", "ve0"}).find("master"), std::string::npos);
    EXPECT_EQ(sysctl("net/ipv6/conf/ve0/disable_ipv6"), "0");
    // Leaving records the binding as 1; it does not delete the value.
    EXPECT_EQ(binding(ve0, "ms_tcpip"), dword(1));
    // Windows 7 switches the scheduler of every adapter.
    in([&] { ASSERT_TRUE(set_bridge_bindings("ve0", true, w7)); });
    EXPECT_EQ(binding(ve0, "ms_pacer"), dword(0));

    // The product's adapter keeps IPv6; its scheduler follows "QoS.State".
    ASSERT_TRUE(reg_set_value(reg_root::local_machine, netdev_driver_key(tnl1.guid), "QoS.State", REG_dword,
                              dword(1)));
    // Same version as in the first join, so the differences from ve0 come from the adapter being
    // the product's: IPv6 stays on, and a QoS.State of 1 gives ms_pacer 1.
    in([&] { ASSERT_TRUE(set_bridge_bindings("tnl1", true, w10)); });
    EXPECT_EQ(sysctl("net/ipv6/conf/tnl1/disable_ipv6"), "0");
    EXPECT_EQ(binding(tnl1.guid, "ms_pacer"), dword(1));
    EXPECT_NE(ip({"link", "show", "dev", "tnl1"}).find("master tnlbr0"), std::string::npos);

    log_capture log;
    in([&] { EXPECT_FALSE(set_bridge_bindings("nosuch", true, w10)); });
    EXPECT_TRUE(log.contains("tap: [nosuch] not found\n"));
}

TEST_F(tap_registry, tcpip_binding_order_puts_product_adapters_last)
{
    // Splits the Bind value, a run of NUL-terminated strings closed by an empty one. For
    // "A\0B\0\0" it takes A at 0 and B at 2, then stops at the NUL at 4.
    auto order = [&] {
        std::string bind = value(netdev_tcpip_linkage_key, "Bind");
        std::vector<std::string> items;
        size_t pos = 0;
        while (pos < bind.size() && bind[pos]) {
            size_t end = bind.find('\0', pos);
            items.push_back(bind.substr(pos, end - pos));
            pos = end + 1;
        }
        return items;
    };
    // The veth pair comes first in whichever order the kernel numbered it.
    auto tail = [&](std::vector<std::string> all) {
        // Four entries are two veth ends and two TAPs. EXPECT does not stop the test, hence the
        // min below, which keeps the erase in range for a shorter list.
        EXPECT_EQ(all.size(), 4u);
        all.erase(all.begin(), all.begin() + std::min<size_t>(all.size(), 2));
        return all;
    };
    // With no name given, all product adapters go behind the others, tnl0 still before tnl1.
    in([&] { ASSERT_TRUE(resort_tapdev(std::nullopt)); });
    EXPECT_EQ(tail(order()), (std::vector<std::string>{"\\Device\\" + tnl0.guid, "\\Device\\" + tnl1.guid}));
    // By name only that adapter moves.
    in([&] {
        ASSERT_TRUE(resort_tapdev(std::string(tap_display)));
        EXPECT_FALSE(resort_tapdev(std::string("nosuch")));
    });
    // Moving tnl0 to the end turns tnl0, tnl1 into tnl1, tnl0.
    EXPECT_EQ(tail(order()), (std::vector<std::string>{"\\Device\\" + tnl1.guid, "\\Device\\" + tnl0.guid}));
}

TEST_F(tap_registry, ipv6_goes_off_on_every_product_adapter)
{
    in([&] {
        ASSERT_TRUE(rebind_tcpip6());
        // Both adapters are already unbound, so there is no change to report.
        EXPECT_FALSE(rebind_tcpip6());
    });
    EXPECT_EQ(sysctl("net/ipv6/conf/tnl0/disable_ipv6"), "1");
    EXPECT_EQ(sysctl("net/ipv6/conf/tnl1/disable_ipv6"), "1");
    EXPECT_EQ(sysctl("net/ipv6/conf/ve0/disable_ipv6"), "0");
}

// Another program holding the binding store's lock for longer than ten
// seconds: the change fails and touches nothing.
TEST_F(tap_registry, a_held_write_lock_fails_the_change_after_ten_seconds)
{
    // Has to stay in scope past the rebind call, which must find the lock taken. The text given to
    // acquire is the owner that the log line names.
    lock_file other;
    ASSERT_TRUE(other.acquire(root_path("/run/tarnell-2/netcfg.lock"), 0, "Other Setup"));
    log_capture log;
    in([&] { EXPECT_FALSE(rebind(tap_display, "ms_tcpip6", false)); });
    EXPECT_TRUE(log.contains("tap: the bindings are locked by [Other Setup]\n")) << log.text();
    EXPECT_EQ(sysctl("net/ipv6/conf/tnl0/disable_ipv6"), "0");
}
