// Installing and removing product adapters, wiping stale connection names,
// an adapter's IPv4 configuration and its static routes: in a namespace of
// the test's own, read back with `ip` and the registry file.

#include "netdev/netdev_conf.h"
#include "netdev/tap_install.h"

#include <fstream>
#include <net/if.h>
#include <sys/stat.h>
#include <set>

#include "common/text_forms.h"
#include "netdev/netadapterconfig.h"
#include "netdev/netdev_list.h"
#include "netdev/netdev_reg.h"
#include "netdev_ns.h"
#include "platform/registry.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"

namespace {

// Turns address text into the number form the layer uses. A function that returns a value cannot
// use ASSERT, so bad text is a non-fatal failure that names the text.
uint32_t ip4(const char* text)
{
    uint32_t a = 0;
    EXPECT_TRUE(ip4_from_text(text, a)) << text;
    return a;
}

// Counts occurrences, moving on by one character after each match. Tests use it where finding a
// route is not enough and it must be there exactly once.
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Fills in the two fields that the cases for find_new_tapdev vary, GUID and component.
netdev_rec rec(const std::string& guid, const std::string& component)
{
    netdev_rec r;
    r.guid = guid;
    r.component_id = component;
    return r;
}

} // namespace

TEST(tap_install, the_new_device_is_the_first_unknown_product_adapter)
{
    const std::vector<netdev_rec> before = {rec("{A}", "veth"), rec("{B}", "tarnell")};
    // found is a position in after, or -1 for none. In the fourth row {A} and {B} are known, so
    // the new {D} at position 2 is found. In the last row both are new, but the component of {E}
    // is written with a capital and does not count, which leaves {F} at position 1.
    const struct {
        std::vector<netdev_rec> after;
        int found;
    } cases[] = {
        {{}, -1},
        {before, -1},
        // A new link of another kind is not the adapter being installed.
        {{rec("{A}", "veth"), rec("{C}", "veth"), rec("{B}", "tarnell")}, -1},
        {{rec("{A}", "veth"), rec("{B}", "tarnell"), rec("{D}", "tarnell")}, 2},
        // GUIDs compare exactly.
        {{rec("{b}", "tarnell")}, 0},
        {{rec("{E}", "Tarnell"), rec("{F}", "tarnell")}, 1},
    };
    for (auto& c : cases)
        EXPECT_EQ(find_new_tapdev(before, c.after), c.found) << c.after.size();
}

TEST(tap_install, stale_connection_names_that_begin_with_the_products_are_wiped)
{
    // A root of its own starts without connection records, which gives -1 and not the 0 that would
    // mean that nothing was wiped.
    temp_root root;
    EXPECT_EQ(clean_tapdev_connections(), -1) << "no connection records at all";
    const std::string net = std::string("System\\CurrentControlSet\\Control\\Network\\") + netdev_class_guid;
    // The names show the rule: the match is at the start of the name and exact in case. "Tarnell
    // 2" is wiped, while "My Tarnell" only contains the word and "tarnell" differs in its first
    // letter.
    const struct {
        const char* guid;
        const char* name;
        bool wiped;
    } conns[] = {
        {"{00000000-0000-0000-0000-000000000001}", "Tarnell", true},
        {"{00000000-0000-0000-0000-000000000002}", "Tarnell 2", true},
        {"{00000000-0000-0000-0000-000000000003}", "My Tarnell", false},
        {"{00000000-0000-0000-0000-000000000004}", "tarnell", false},
    };
    for (auto& c : conns) {
        ASSERT_TRUE(reg_set_value(reg_root::local_machine, netdev_connection_key(c.guid), "Name", REG_sz, c.name));
        ASSERT_TRUE(reg_set_value(reg_root::local_machine, netdev_connection_key(c.guid), "PnpInstanceID", REG_sz,
                                  "ROOT\\NET\\0000"));
    }
    // A key without a connection below it is passed over.
    ASSERT_TRUE(reg_set_value(reg_root::local_machine, net + "\\Descriptions", "x", REG_sz, "y"));
    log_capture log;
    // The return value is the number of connections wiped, here the two rows marked so.
    EXPECT_EQ(clean_tapdev_connections(), 2);
    EXPECT_TRUE(log.contains("tap: clean [Tarnell 2]\n"));
    for (auto& c : conns) {
        std::vector<reg_entry> values;
        // The result of the call is not checked, because the key of a wiped connection may be
        // gone. What counts is whether values are left: none for a wiped name, and those written
        // above for the others.
        reg_enum_values(reg_root::local_machine, netdev_connection_key(c.guid), values);
        EXPECT_EQ(values.empty(), c.wiped) << c.name;
    }
}

namespace {

// Adds to the namespace a message bus of its own and short ways to read links, routes and
// interface numbers. The tests built on it run the whole path of installing, configuring and
// removing, so they check what the kernel and the records hold afterwards, not just return values.
class tap_install_ns : public netdev_ns {
protected:
    std::string links() const { return ip({"-d", "link"}); }
    std::string routes() const { return ip({"-4", "route"}); }
    // The lookup runs inside the namespace, where the number is valid. A missing link is reported
    // by name, and the caller still gets 0.
    uint32_t index_of(const std::string& name) const
    {
        uint32_t index = 0;
        in([&] { index = if_nametoindex(name.c_str()); });
        EXPECT_NE(index, 0u) << name;
        return index;
    }

    // DNS settings of the namespace's links must never reach the machine's
    // own resolver: an index here can name one of the host's links there.
    // Without resolve1 on this bus they are recorded instead.
    private_bus bus;
};

} // namespace

TEST_F(tap_install_ns, adapters_are_added_named_and_removed_one_or_all)
{
    in([&] {
        EXPECT_TRUE(add_tapdev("Tarnell"));
        EXPECT_TRUE(add_tapdev("Tarnell 2"));
    });
    std::string all = links();
    // UP is missing from the flags: installing makes the link but leaves it down, with an MTU of
    // 1404.
    EXPECT_NE(all.find("tnl0: <BROADCAST,MULTICAST> mtu 1404"), std::string::npos) << all;
    EXPECT_NE(all.find("tnl1: <BROADCAST,MULTICAST> mtu 1404"), std::string::npos) << all;
    // Installing also turns IPv6 off on the new link.
    EXPECT_EQ(sysctl("net/ipv6/conf/tnl1/disable_ipv6"), "1");
    std::vector<netdev_device> devices;
    netdev_devices(devices);
    ASSERT_EQ(devices.size(), 2u);
    // The order of the records is not relied on: whichever of the two does not have the plain
    // display name must have the one ending in #2.
    EXPECT_EQ(devices[0].display_name == tapdev_display_name ? devices[1].display_name : devices[0].display_name,
              std::string(tapdev_display_name) + " #2");

    in([&] {
        log_capture log;
        // The argument is optional: a string removes the adapter with that connection name, and
        // nullopt further down removes all of the product's adapters.
        EXPECT_FALSE(del_tapdev(std::string("nosuch")));
        EXPECT_TRUE(log.contains("tap: unknown device\n"));
        EXPECT_TRUE(del_tapdev(std::string("Tarnell 2")));
        EXPECT_TRUE(log.contains("tap: del_tapdev() done, 1 matches, 1 removed\n"));
    });
    all = links();
    // The newline is part of the search, so an alias "Tarnell 2" would not pass for "Tarnell".
    EXPECT_NE(all.find("alias Tarnell\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("tnl1"), std::string::npos) << all;
    netdev_devices(devices);
    EXPECT_EQ(devices.size(), 1u);

    // A record whose link is gone is removed as well; other links stay.
    ASSERT_TRUE(ns.ip({"link", "add", "lan0", "type", "veth", "peer", "name", "lan1"}));
    // Deletes the link past the layer, so that the record of tnl0 is left without one. The removal
    // below has to go by records as well as by links, yet must leave the veth pair alone.
    ASSERT_TRUE(ns.ip({"link", "del", "tnl0"}));
    in([&] { EXPECT_TRUE(del_tapdev(std::nullopt)); });
    netdev_devices(devices);
    EXPECT_TRUE(devices.empty());
    EXPECT_NE(links().find("lan0"), std::string::npos);
    // With neither links nor records left there is nothing to remove, and that counts as failure,
    // as it does for an unknown name.
    in([&] { EXPECT_FALSE(del_tapdev(std::nullopt)) << "nothing matched"; });
}

TEST_F(tap_install_ns, a_name_the_adapter_cannot_take_removes_the_new_device)
{
    in([&] {
        log_capture log;
        // The newline makes the name one that cannot be given. Naming is a step after the device
        // is made, so the failure must also take back the link and the record, which the checks
        // below look for.
        EXPECT_FALSE(add_tapdev("bad\nname"));
        EXPECT_TRUE(log.contains("tap: do_rename() failed\n"));
        EXPECT_TRUE(log.contains("tap: add_tapdev() failed\n"));
    });
    EXPECT_EQ(links().find("tnl0"), std::string::npos) << links();
    std::vector<netdev_device> devices;
    netdev_devices(devices);
    EXPECT_TRUE(devices.empty());
}

TEST_F(tap_install_ns, routes_follow_the_list_through_the_gateway)
{
    add_tap("tnl0", "Tarnell");
    add_tap("tnl1", "Tarnell 2");
    ASSERT_TRUE(ns.ip({"link", "set", "tnl0", "up"}));
    uint32_t index = index_of("tnl0");
    // Pairs of network and mask, here a /16 and a /24.
    const std::vector<std::pair<uint32_t, uint32_t>> nets = {{ip4("10.20.0.0"), ip4("255.255.0.0")},
                                                             {ip4("10.30.1.0"), ip4("255.255.255.0")}};
    in([&] {
        ASSERT_TRUE(nac_enable_static(index, {"10.5.0.2"}, {"255.255.255.0"}));
        // No address yet: no metric for the routes.
        EXPECT_FALSE(setup_routes("Tarnell 2", ip4("10.5.0.1"), nets));
        EXPECT_FALSE(setup_routes("nosuch", ip4("10.5.0.1"), nets));
    });
    // A stale route of the adapter and one a routing daemon made.
    ASSERT_TRUE(ns.ip({"route", "add", "10.40.0.0/16", "via", "10.5.0.1", "dev", "tnl0", "proto", "static"}));
    ASSERT_TRUE(ns.ip({"route", "add", "10.50.0.0/16", "via", "10.5.0.1", "dev", "tnl0", "proto", "bird"}));
    // The second run meets the routes of the first and has to succeed without adding to them,
    // which is why they are counted below.
    for (int run = 0; run < 2; ++run)
        in([&] { EXPECT_TRUE(setup_routes("Tarnell", ip4("10.5.0.1"), nets)) << run; });
    std::string r = routes();
    EXPECT_EQ(count(r, "10.20.0.0/16 via 10.5.0.1 dev tnl0 proto static metric 9000"), 1u) << r;
    EXPECT_EQ(count(r, "10.30.1.0/24 via 10.5.0.1 dev tnl0 proto static metric 9000"), 1u) << r;
    EXPECT_EQ(r.find("10.40.0.0"), std::string::npos) << r;
    EXPECT_NE(r.find("10.50.0.0/16"), std::string::npos) << r;

    // A new gateway replaces the routes; an empty list only removes.
    in([&] { EXPECT_TRUE(setup_routes("Tarnell", ip4("10.5.0.9"), nets)); });
    r = routes();
    // The origin is part of the search because the route with "bird" still goes through 10.5.0.1.
    EXPECT_EQ(r.find("via 10.5.0.1 dev tnl0 proto static"), std::string::npos) << r;
    // One for each of the two networks.
    EXPECT_EQ(count(r, "via 10.5.0.9"), 2u) << r;
    in([&] { EXPECT_TRUE(setup_routes("Tarnell", ip4("10.5.0.9"), {})); });
    r = routes();
    EXPECT_EQ(r.find("proto static"), std::string::npos) << r;
    // The connected route has the origin "kernel" and belongs to the address, so emptying the list
    // does not touch it.
    EXPECT_NE(r.find("10.5.0.0/24 dev tnl0 proto kernel"), std::string::npos) << r;
}

TEST_F(tap_install_ns, a_links_ipv4_configuration_moves_to_another)
{
    ASSERT_TRUE(ns.ip({"link", "add", "lan0", "type", "veth", "peer", "name", "lan1"}));
    ASSERT_TRUE(ns.ip({"link", "set", "lan0", "up"}));
    netdev_device tap = add_tap("tnl0", "Tarnell");
    ASSERT_TRUE(ns.ip({"link", "set", "tnl0", "up"}));
    uint32_t lan = index_of("lan0");
    std::string lan_guid = netdev_name_guid("lan0");
    ip4_info got;
    in([&] {
        // Metric 20 for the connection and 5 for the gateway below are kept apart on purpose of
        // the check: the configuration read back must give each number on its own, not the sum of
        // 25.
        ASSERT_TRUE(nac_set_connection_metric(lan, 20));
        ASSERT_TRUE(nac_enable_static(lan, {"10.1.0.2", "10.2.0.2"}, {"255.255.255.0", "255.255.0.0"}));
        ASSERT_TRUE(nac_set_gateways(lan, {"10.1.0.1"}, std::vector<uint16_t>{5}));
        ASSERT_TRUE(netdev_set_dns(lan, {ip4("10.1.0.53"), ip4("10.1.0.54")}, std::string("lan.example")));
        EXPECT_FALSE(get_tap_ip4_info("{00000000-0000-0000-0000-000000000000}", got));
        ASSERT_TRUE(get_tap_ip4_info(lan_guid, got));
    });
    EXPECT_EQ(got.dhcp, 0);
    EXPECT_EQ(got.addresses, (std::vector<std::pair<uint32_t, uint32_t>>{{ip4("10.1.0.2"), ip4("255.255.255.0")},
                                                                         {ip4("10.2.0.2"), ip4("255.255.0.0")}}));
    EXPECT_EQ(got.metric, 20u);
    // The gateway comes with its own share of 5. Were it read as 25, applying it to another link
    // would add the connection's 20 a second time.
    EXPECT_EQ(got.gateways, (std::vector<std::pair<uint32_t, uint32_t>>{{ip4("10.1.0.1"), 5}}));
    EXPECT_EQ(got.domain, "lan.example");
    EXPECT_EQ(got.dns, (std::vector<uint32_t>{ip4("10.1.0.53"), ip4("10.1.0.54")}));

    // The adapter takes it all over.
    ip4_info moved;
    // Takes the addresses off lan0 before tnl0 gets them, so that two links do not hold the same
    // ones. What is needed is already in got.
    ASSERT_TRUE(ns.ip({"addr", "flush", "dev", "lan0"}));
    in([&] {
        EXPECT_FALSE(set_tap_ip4_info("{00000000-0000-0000-0000-000000000000}", got));
        ASSERT_TRUE(set_tap_ip4_info(tap.guid, got));
        ASSERT_TRUE(get_tap_ip4_info(tap.guid, moved));
    });
    // The two addresses may come back in another order, so they are compared as sets. The size is
    // checked separately because a set would hide a duplicate.
    EXPECT_EQ(moved.addresses.size(), 2u);
    EXPECT_EQ(std::set(moved.addresses.begin(), moved.addresses.end()),
              std::set(got.addresses.begin(), got.addresses.end()));
    EXPECT_EQ(moved.metric, 20u);
    EXPECT_EQ(moved.gateways, got.gateways);
    EXPECT_EQ(moved.domain, got.domain);
    EXPECT_EQ(moved.dns, got.dns);
    // The route shows that the numbers were applied and not just kept: 20 for the connection and 5
    // for the gateway make 25.
    EXPECT_NE(routes().find("default via 10.1.0.1 dev tnl0 proto static metric 25"), std::string::npos) << routes();
}

// The finite lifetime of a leased address is what marks a link as on DHCP:
// dnsmasq in a namespace of its own leases the address, busybox's DHCP
// client takes it and a script of ours applies it with its lifetime.
TEST_F(tap_install_ns, a_leased_address_reads_as_dhcp)
{
    netns server("ndsrv");
    ASSERT_TRUE(server.ok());
    // The far end of the pair is created directly in the server's namespace, so the two namespaces
    // are joined by this cable alone.
    ASSERT_TRUE(ns.ip({"link", "add", "veth-c", "type", "veth", "peer", "name", "veth-s", "netns", server.name()}));
    ASSERT_TRUE(server.ip({"addr", "add", "10.77.0.1/24", "dev", "veth-s"}));
    ASSERT_TRUE(server.ip({"link", "set", "veth-s", "up"}));
    ASSERT_TRUE(ns.ip({"link", "set", "veth-c", "up"}));
    const std::string script = root.at("/udhcpc.sh");
    // The stream is a temporary that closes at the end of the statement, so the script is complete
    // on disk before it is run. In it, $mask is the prefix length that udhcpc passes, and the
    // lease time becomes the lifetime of the address, which is what the test is about.
    std::ofstream(script) << "#!/bin/sh\n"
                             "case \"$1\" in\n"
                             "deconfig) ip -4 addr flush dev \"$interface\" ;;\n"
                             "bound|renew)\n"
                             "  ip addr replace \"$ip/$mask\" dev \"$interface\" valid_lft \"$lease\" "
                             "preferred_lft \"$lease\"\n"
                             "  for r in $router; do ip route replace default via \"$r\" dev \"$interface\"; done ;;\n"
                             "esac\n";
    // udhcpc runs the script as a program, so it needs the execute permission.
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    // The options keep the server to itself: no configuration from the machine, no DNS port, and
    // no lease or process-number file. Option 3 is the router, which the script turns into the
    // default route.
    child_process dnsmasq({"ip", "netns", "exec", server.name(), "dnsmasq", "--no-daemon", "--conf-file=/dev/null",
                           "--port=0", "--user=root", "--leasefile-ro", "--pid-file=", "--interface=veth-s",
                           "--bind-interfaces", "--dhcp-range=10.77.0.50,10.77.0.150,255.255.255.0,1h",
                           "--dhcp-option=3,10.77.0.1"});
    // The client must not ask before the server listens, and this line in the output says that it
    // does.
    ASSERT_TRUE(dnsmasq.wait_for("DHCP, sockets bound exclusively")) << dnsmasq.output();
    // With -q the client quits once it has a lease, and with -n it gives up with an error if there
    // is none. It does not release the lease on quitting, so the address stays for the check.
    EXPECT_EQ(ns.run({"busybox", "udhcpc", "-q", "-n", "-t", "5", "-T", "1", "-i", "veth-c", "-s", script}), 0);
    dnsmasq.stop();
    ip4_info got;
    in([&] { ASSERT_TRUE(get_tap_ip4_info(netdev_name_guid("veth-c"), got)); });
    EXPECT_EQ(got.dhcp, 1);
    ASSERT_EQ(got.addresses.size(), 1u) << ip({"-4", "addr"});
    EXPECT_EQ(got.addresses[0].second, ip4("255.255.255.0"));
    // The server picks the address, so the test checks the range. Comparing numbers works because
    // the first byte is the highest.
    EXPECT_GE(got.addresses[0].first, ip4("10.77.0.50"));
    EXPECT_LE(got.addresses[0].first, ip4("10.77.0.150"));
    EXPECT_EQ(got.gateways.size(), 1u) << routes();
}
