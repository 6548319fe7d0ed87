// The adapters' state, names and MTU on the links of a namespace of the
// test's own.

#include "netdev/tap_state.h"

#include "netdev/netdev_list.h"
#include "netdev/netdev_reg.h"
#include "netdev/tap_registry.h"
#include "netdev_ns.h"
#include "platform/os_version.h"
#include "platform/registry.h"
#include "support/log_capture.h"

namespace {

class tap_state : public netdev_ns {
protected:
    static std::string conn_record(const std::string& guid)
    {
        uint32_t type = 0;
        std::string data = "<none>";
        reg_get_value(reg_root::local_machine, netdev_connection_key(guid), "Name", type, data, false);
        return data;
    }
    std::string link(const std::string& dev) const { return ip({"-d", "link", "show", "dev", dev}); }
};

} // namespace

TEST_F(tap_state, rename_sets_the_alias_and_the_connection_record)
{
    netdev_device t = add_tap("tnl0");
    in([&] { ASSERT_TRUE(do_rename(t.guid, "Tarnell 2")); });
    EXPECT_NE(link("tnl0").find("alias Tarnell 2"), std::string::npos) << link("tnl0");
    EXPECT_EQ(conn_record(t.guid), "Tarnell 2");
    netdev_rec r;
    in([&] { ASSERT_TRUE(netdev_guid_by_desc("Tarnell 2", r)); });
    EXPECT_EQ(r.kind, NETDEV_kind_virtual);
    EXPECT_EQ(r.component_id, "tarnell");

    // Names an alias cannot hold, and GUIDs that are none, change nothing.
    for (auto& [guid, name] : std::vector<std::pair<std::string, std::string>>{
             {t.guid, ""}, {t.guid, std::string(256, 'n')}, {t.guid, "two\nlines"}, {"tnl0", "Tarnell"}}) {
        in([&] { EXPECT_FALSE(do_rename(guid, name)) << name; });
    }
    EXPECT_NE(link("tnl0").find("alias Tarnell 2"), std::string::npos);
    EXPECT_EQ(conn_record(t.guid), "Tarnell 2");
}

TEST_F(tap_state, the_product_adapter_is_kept_named_tarnell)
{
    netdev_device a = add_tap("tnl0", "Tarnell 2");
    netdev_device b = add_tap("tnl1", "Local Area Connection 3");
    ASSERT_TRUE(ns.ip({"link", "add", "ve0", "type", "veth", "peer", "name", "ve1"}));
    in([&] { ASSERT_TRUE(ensure_tapdev_name()); });
    EXPECT_NE(link("tnl1").find("alias Tarnell\n"), std::string::npos) << link("tnl1");
    EXPECT_EQ(conn_record(b.guid), "Tarnell");
    // It was switched on on the way.
    EXPECT_NE(link("tnl1").find(",UP"), std::string::npos);
    EXPECT_NE(link("tnl0").find("alias Tarnell 2"), std::string::npos);

    // Named "Tarnell" and listed first: nothing to do.
    log_capture log;
    in([&] { ASSERT_TRUE(ensure_tapdev_name()); });
    EXPECT_FALSE(log.contains("netsh interface set interface"));
    EXPECT_EQ(conn_record(a.guid), "<none>");
}

TEST_F(tap_state, no_product_adapter_to_name)
{
    add_tap("tnl0", "Tarnell 2");
    // Another program's TAP, without a device record, is never taken for
    // the product's, whatever its name.
    ASSERT_TRUE(ns.ip({"tuntap", "add", "mode", "tap", "name", "tap9"}));
    ASSERT_TRUE(ns.ip({"link", "set", "tap9", "alias", "Local Area Connection 3"}));
    in([&] { EXPECT_FALSE(ensure_tapdev_name()); });
    EXPECT_NE(link("tap9").find("alias Local Area Connection 3"), std::string::npos) << link("tap9");
}

// An installer made the product's TAP under a name of its own: the first
// start gives it the product's kernel name and connection name, and the
// link keeps its bridge port, addresses and routes through the rename, those
// of policy routing's tables too.
TEST_F(tap_state, a_tap_made_under_another_name_gets_the_product_names)
{
    netdev_device t = add_tap("inst7", "Local Area Connection 3");
    ASSERT_TRUE(ns.ip({"link", "add", "br0", "type", "bridge"}));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"link", "set", "inst7", "master", "br0"},
             {"link", "set", "inst7", "up"},
             {"addr", "add", "10.1.2.3/24", "dev", "inst7"},
             {"addr", "add", "fd00:1::3/64", "dev", "inst7", "nodad"},
             {"route", "add", "10.7.0.0/16", "via", "10.1.2.1", "metric", "9000"},
             {"route", "add", "fd00:7::/48", "via", "fd00:1::1", "dev", "inst7"},
             {"route", "add", "10.8.0.0/16", "dev", "inst7", "table", "100"},
             {"route", "add", "fd00:8::/48", "dev", "inst7", "table", "100"}})
        ASSERT_TRUE(ns.ip(args)) << args[0] << " " << args[2];

    in([&] { ASSERT_TRUE(ensure_tapdev_name()); });
    std::string l = link("tnl0");
    EXPECT_NE(l.find("alias Tarnell\n"), std::string::npos) << l;
    EXPECT_NE(l.find(",UP"), std::string::npos) << l;
    EXPECT_NE(l.find("master br0"), std::string::npos) << l;
    EXPECT_EQ(link("inst7"), "");
    std::string addrs = ip({"addr", "show", "dev", "tnl0"});
    EXPECT_NE(addrs.find("inet 10.1.2.3/24"), std::string::npos) << addrs;
    EXPECT_NE(addrs.find("inet6 fd00:1::3/64"), std::string::npos) << addrs;
    std::string routes = ip({"route", "show"}) + ip({"-6", "route", "show"});
    EXPECT_NE(routes.find("10.7.0.0/16 via 10.1.2.1 dev tnl0 metric 9000"), std::string::npos) << routes;
    EXPECT_NE(routes.find("fd00:7::/48 via fd00:1::1 dev tnl0"), std::string::npos) << routes;
    std::string table = ip({"route", "show", "table", "100"}) + ip({"-6", "route", "show", "table", "100"});
    EXPECT_NE(table.find("10.8.0.0/16 dev tnl0"), std::string::npos) << table;
    EXPECT_NE(table.find("fd00:8::/48 dev tnl0"), std::string::npos) << table;
    // The device record follows the link.
    netdev_rec r;
    in([&] { ASSERT_TRUE(netdev_guid_by_desc("Tarnell", r)); });
    EXPECT_EQ(r.device_id, "tnl0");
    EXPECT_EQ(r.guid, t.guid);
}

// A link that will not come up after its rename: a macvlan whose address
// its lower link took while it was up, which the kernel refuses to open
// again. It still gets the addresses that the down took away (IPv6), and
// the rename says it failed; the routes through it are tried and, with the
// link down, logged as not restored.
TEST_F(tap_state, a_link_that_does_not_come_up_again_keeps_its_addresses_and_the_rename_fails)
{
    ASSERT_TRUE(ns.ip({"link", "add", "ve0", "type", "veth", "peer", "name", "ve1"}));
    if (!ns.ip({"link", "add", "link", "ve0", "name", "inst8", "address", "02:00:00:00:00:42", "type", "macvlan"}))
        GTEST_SKIP() << "no macvlan links in this kernel";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"link", "set", "ve0", "up"},
             {"link", "set", "inst8", "up"},
             {"addr", "add", "10.1.2.3/24", "dev", "inst8"},
             {"addr", "add", "fd00:1::3/64", "dev", "inst8", "nodad"},
             {"route", "add", "10.8.0.0/16", "dev", "inst8", "table", "100"},
             {"route", "add", "fd00:8::/48", "dev", "inst8", "table", "100"},
             {"link", "set", "ve0", "address", "02:00:00:00:00:42"}})
        ASSERT_TRUE(ns.ip(args)) << args[0] << " " << args[2];

    log_capture log;
    in([&] { EXPECT_FALSE(rename_tapdev_link("inst8", "tnl0")); });
    std::string l = link("tnl0");
    EXPECT_EQ(l.find(",UP"), std::string::npos) << l;
    EXPECT_TRUE(log.contains(" not brought up again, ")) << log.text();
    EXPECT_TRUE(log.contains("tap: link inst8 renamed to tnl0, but not as it was\n")) << log.text();
    std::string addrs = ip({"addr", "show", "dev", "tnl0"});
    EXPECT_NE(addrs.find("inet 10.1.2.3/24"), std::string::npos) << addrs;
    EXPECT_NE(addrs.find("inet6 fd00:1::3/64"), std::string::npos) << addrs;
    EXPECT_EQ(log.count(" (table 100) not restored, "), 2u) << log.text();
}

TEST_F(tap_state, a_link_name_the_kernel_refuses_or_another_link_holds_renames_nothing)
{
    add_tap("inst7");
    ASSERT_TRUE(ns.ip({"link", "set", "inst7", "up"}));
    ASSERT_TRUE(ns.ip({"link", "add", "ve0", "type", "veth", "peer", "name", "ve1"}));
    for (auto& [name, line] : std::vector<std::pair<std::string, std::string>>{
             {"ve0", "tap: link name ve0 is held by another link, inst7 not renamed\n"},
             {"tnl0123456789abc", "tap: link name [tnl0123456789abc] refused\n"},
             {"tnl 0", "tap: link name [tnl 0] refused\n"},
             {"tnl/0", "tap: link name [tnl/0] refused\n"},
             {"tnl:0", "tap: link name [tnl:0] refused\n"},
             {"..", "tap: link name [..] refused\n"},
             {"", "tap: link name [] refused\n"}}) {
        log_capture log;
        in([&] { EXPECT_FALSE(rename_tapdev_link("inst7", name)) << name; });
        EXPECT_TRUE(log.contains(line)) << log.text();
    }
    EXPECT_NE(link("inst7").find(",UP"), std::string::npos) << link("inst7");
    EXPECT_NE(link("ve0").find("ve0@ve1"), std::string::npos);
}

TEST_F(tap_state, enable_and_disable_with_a_bridged_adapter_kept_up)
{
    add_tap("tnl0", "Tarnell");
    add_tap("tnl1", "Tarnell 2");
    ASSERT_TRUE(ns.ip({"link", "add", "br0", "type", "bridge"}));
    ASSERT_TRUE(ns.ip({"link", "set", "tnl1", "master", "br0"}));
    ASSERT_TRUE(ns.ip({"link", "set", "tnl1", "up"}));
    os_version_info w8;
    os_version_get(w8);
    w8.major = 6;
    w8.minor = 2;

    in([&] {
        ASSERT_TRUE(set_tapdev("Tarnell", true));
        // Already up: nothing to do, still true.
        ASSERT_TRUE(set_tapdev("Tarnell", true));
        EXPECT_FALSE(set_tapdev("nosuch", true));
    });
    EXPECT_NE(link("tnl0").find(",UP"), std::string::npos);
    in([&] { ASSERT_TRUE(set_tapdev("Tarnell", false)); });
    EXPECT_EQ(link("tnl0").find(",UP"), std::string::npos);

    log_capture log;
    in([&] { ASSERT_TRUE(set_tapdev("Tarnell 2", false)); });
    EXPECT_TRUE(log.contains("tap: re-enabling the adapter, W10A+\n"));
    EXPECT_NE(link("tnl1").find(",UP"), std::string::npos);
    // Before Windows 10 a bridged adapter goes down like any other.
    in([&] { ASSERT_TRUE(set_tapdev("Tarnell 2", false, w8)); });
    EXPECT_EQ(link("tnl1").find(",UP"), std::string::npos);
}

// A hardware address recorded while the adapter is off is its address once
// it is switched on.
TEST_F(tap_state, enabling_applies_a_pending_hardware_address)
{
    add_tap("tnl0", "Tarnell");
    in([&] {
        ASSERT_TRUE(win32_set_hw_tapdev("Tarnell", std::string("06-54-4E-0A-0B-0C")));
        ASSERT_TRUE(do_status("tnl0", true));
    });
    EXPECT_NE(link("tnl0").find("link/ether 06:54:4e:0a:0b:0c"), std::string::npos) << link("tnl0");

    // A multicast address is no adapter's: the link comes up with its own.
    ASSERT_TRUE(ns.ip({"link", "set", "tnl0", "down"}));
    log_capture log;
    in([&] {
        ASSERT_TRUE(win32_set_hw_tapdev("Tarnell", std::string("010203040506")));
        ASSERT_TRUE(do_status("tnl0", true));
        EXPECT_FALSE(do_status("nosuch", true));
        EXPECT_FALSE(do_status("lo", false));
    });
    EXPECT_TRUE(log.contains("tap: NetworkAddress [010203040506] of tnl0 is no unicast address, ignored\n"));
    EXPECT_NE(link("tnl0").find("link/ether 06:54:4e:0a:0b:0c"), std::string::npos);
}

TEST_F(tap_state, mtu_and_network_client_binding)
{
    netdev_device t = add_tap("tnl0", "Tarnell");
    in([&] {
        set_mtu("Tarnell");
        ASSERT_TRUE(set_netcli("Tarnell", false));
        EXPECT_FALSE(set_netcli("nosuch", false));
    });
    EXPECT_NE(link("tnl0").find("mtu 1404"), std::string::npos);
    uint32_t type = 0;
    std::string v;
    ASSERT_TRUE(reg_get_value(reg_root::local_machine, netdev_bindings_key(t.guid), "ms_msclient", type, v, false));
    EXPECT_EQ(v, std::string(4, '\0'));
}
