/*
 * Runs the netlink calls inside a throwaway network namespace and compares the outcome with what
 * the ip tool reports there. The fixture makes a veth pair for each test; calls under test go
 * through ns.enter, while ip is pointed at the namespace by name. Checking with a second tool
 * catches a mistake that the library's own reading and writing would share. Without the needed
 * rights the tests are skipped.
 */
#include "platform/netlink.h"

#include <gtest/gtest.h>
#include <linux/if.h>
#include <sys/socket.h>

#include "support/child_process.h"
#include "support/netns.h"

namespace {

class netlink : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp and also keeps the test body from running, so no test
        // touches the host's own links.
        if (!netns_available())
            GTEST_SKIP() << "needs root and the ip command";
        ASSERT_TRUE(ns.ok());
        ASSERT_TRUE(ns.ip({"link", "add", "veth0", "type", "veth", "peer", "name", "veth1"}));
    }
    // What `ip` says inside the namespace.
    std::string ip(const std::vector<std::string>& args) const
    {
        // The -n option makes ip switch namespaces itself, so this needs no ns.enter.
        std::vector<std::string> argv = {"/usr/sbin/ip", "-n", ns.name()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        run_tool(argv, "", out);
        return out;
    }
    // Looks the link up afresh on every call, so a result is a snapshot: after a change, call it
    // again instead of reusing an old copy.
    netlink_link link(const std::string& name) const
    {
        netlink_link l;
        ns.enter([&] { EXPECT_EQ(netlink_link_by_name(name, l), 0) << name; });
        return l;
    }

    // gtest builds a new fixture object for each test, so each one starts with its own namespace
    // and no leftovers.
    netns ns{"nl"};
};

// Takes ints because a value such as 0xfd in a braced list of char would be a narrowing error
// where char is signed.
std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s += char(c);
    return s;
}

} // namespace

TEST_F(netlink, links_are_listed_and_changed_as_ip_sees_them)
{
    ASSERT_TRUE(ns.ip({"link", "add", "br9", "type", "bridge"}));
    ASSERT_TRUE(ns.ip({"link", "set", "veth1", "alias", "the far end"}));
    std::vector<netlink_link> all;
    ns.enter([&] { ASSERT_EQ(netlink_links(all), 0); });
    // These are lo, the two veth ends and br9.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].name, "lo");
    EXPECT_TRUE(all[0].flags & IFF_LOOPBACK);
    netlink_link v1 = link("veth1");
    EXPECT_EQ(v1.kind, "veth");
    EXPECT_EQ(v1.alias, "the far end");
    EXPECT_EQ(v1.hwaddr.size(), 6u);
    EXPECT_EQ(link("br9").kind, "bridge");

    netlink_link v0 = link("veth0");
    int br = link("br9").index;
    ns.enter([&] {
        EXPECT_EQ(netlink_set_alias(v0.index, "Tarnell 2"), 0);
        EXPECT_EQ(netlink_set_mtu(v0.index, 1404), 0);
        EXPECT_EQ(netlink_set_hwaddr(v0.index, bytes({0x06, 0x54, 0x4e, 1, 2, 3})), 0);
        EXPECT_EQ(netlink_set_up(v0.index, true), 0);
        EXPECT_EQ(netlink_set_master(v0.index, br), 0);
        // An alias the kernel cannot hold is refused before it is sent.
        EXPECT_NE(netlink_set_alias(v0.index, std::string(256, 'x')), 0);
        netlink_link none;
        EXPECT_NE(netlink_link_by_name("nosuch", none), 0);
    });
    std::string shown = ip({"-d", "link", "show", "dev", "veth0"});
    EXPECT_NE(shown.find("alias Tarnell 2"), std::string::npos) << shown;
    EXPECT_NE(shown.find("mtu 1404"), std::string::npos) << shown;
    EXPECT_NE(shown.find("06:54:4e:01:02:03"), std::string::npos) << shown;
    EXPECT_NE(shown.find("master br9"), std::string::npos) << shown;
    // This is the administrative flag in the angle brackets, not the operational state: veth1
    // stays down, so veth0 has no carrier even when it is up.
    EXPECT_NE(shown.find(",MULTICAST,UP"), std::string::npos) << shown;
    EXPECT_EQ(link("veth0").master, br);

    ns.enter([&] {
        // Index 0 stands for no master and takes the link out of the bridge.
        EXPECT_EQ(netlink_set_master(v0.index, 0), 0);
        EXPECT_EQ(netlink_set_up(v0.index, false), 0);
    });
    netlink_link after = link("veth0");
    EXPECT_EQ(after.master, 0);
    EXPECT_FALSE(after.flags & IFF_UP);
}

TEST_F(netlink, addresses_keep_their_lifetimes_and_are_flushed_per_link)
{
    int v0 = link("veth0").index;
    ASSERT_TRUE(ns.ip({"link", "set", "veth0", "up"}));
    // An address of the same /24 on the other link, so that a flush going by prefix or family
    // alone would be noticed.
    ASSERT_TRUE(ns.ip({"addr", "add", "10.7.0.9/24", "dev", "veth1"}));
    ns.enter([&] {
        netlink_addr a;
        a.index = v0;
        a.family = AF_INET;
        a.local = bytes({10, 7, 0, 1});
        a.prefix_len = 24;
        a.valid_lft = a.preferred_lft = 3600;
        EXPECT_EQ(netlink_addr_add(a), 0);
        a.local = bytes({10, 8, 0, 1});
        // All bits set means the address never expires; the count of finite lifetimes further down
        // relies on this value.
        a.valid_lft = a.preferred_lft = 0xFFFFFFFF;
        a.route_priority = 9000;
        EXPECT_EQ(netlink_addr_add(a), 0);
    });
    std::string shown = ip({"-4", "addr", "show", "dev", "veth0"});
    EXPECT_NE(shown.find("inet 10.7.0.1/24 brd 10.7.0.255"), std::string::npos) << shown;
    EXPECT_NE(shown.find("valid_lft 3600sec"), std::string::npos) << shown;
    EXPECT_NE(shown.find("inet 10.8.0.1/24 metric 9000 brd 10.8.0.255"), std::string::npos) << shown;
    // The priority must also reach the prefix route that the kernel creates along with the
    // address.
    EXPECT_NE(ip({"route", "show", "10.8.0.0/24"}).find("metric 9000"), std::string::npos);

    std::vector<netlink_addr> all;
    ns.enter([&] { ASSERT_EQ(netlink_addrs(AF_INET, all), 0); });
    int finite = 0, on_v0 = 0;
    for (auto& a : all) {
        on_v0 += a.index == v0;
        finite += a.index == v0 && a.valid_lft != 0xFFFFFFFF;
    }
    EXPECT_EQ(on_v0, 2);
    EXPECT_EQ(finite, 1);

    ns.enter([&] { EXPECT_EQ(netlink_addr_flush(v0, AF_INET), 0); });
    EXPECT_EQ(ip({"-4", "addr", "show", "dev", "veth0"}).find("inet "), std::string::npos);
    // The other link keeps its address.
    EXPECT_NE(ip({"-4", "addr", "show", "dev", "veth1"}).find("10.7.0.9/24"), std::string::npos);
}

// An on-link IPv6 default route through a gateway of a prefix the link has
// no address of; removed again by the same description.
TEST_F(netlink, onlink_routes_need_no_address_of_their_prefix)
{
    ASSERT_TRUE(ns.ip({"link", "set", "veth0", "up"}));
    netlink_route r;
    r.family = AF_INET6;
    // The last four bytes 10, 1, 2, 3 form the groups 0a01:0203, which ip prints as ::a01:203
    // after the prefix fd54:6172:6e65:6c6c.
    r.gateway = bytes({0xfd, 0x54, 0x61, 0x72, 0x6e, 0x65, 0x6c, 0x6c, 0, 0, 0, 0, 10, 1, 2, 3});
    r.index = link("veth0").index;
    r.priority = 9000;
    // Without this flag the kernel refuses a gateway that it has no route to.
    r.onlink = true;
    ns.enter([&] {
        ASSERT_EQ(netlink_route_add(r), 0);
        // Adding is exclusive: the same route again is an error that callers can tell apart, not a
        // silent replacement.
        EXPECT_TRUE(netlink_error_exists(netlink_route_add(r)));
    });
    std::string shown = ip({"-6", "route", "show", "default"});
    EXPECT_NE(shown.find("default via fd54:6172:6e65:6c6c::a01:203 dev veth0 proto static metric 9000 onlink"), std::string::npos)
        << shown;
    std::vector<netlink_route> routes;
    ns.enter([&] { ASSERT_EQ(netlink_routes(AF_INET6, routes), 0); });
    bool found = false;
    // A destination length of 0 marks the default route.
    for (auto& e : routes)
        found = found || (e.dst_len == 0 && e.gateway == r.gateway && e.priority == 9000 && e.onlink);
    EXPECT_TRUE(found);
    ns.enter([&] {
        EXPECT_EQ(netlink_route_del(r), 0);
        EXPECT_NE(netlink_route_del(r), 0);
    });
    EXPECT_EQ(ip({"-6", "route", "show", "default"}), "");
}

TEST_F(netlink, neighbour_flush_leaves_permanent_entries)
{
    ASSERT_TRUE(ns.ip({"link", "set", "veth0", "up"}));
    // The two entries differ in state as well as address: a stale one may be flushed, a permanent
    // one was set by hand and must stay.
    ASSERT_TRUE(ns.ip({"neigh", "add", "10.9.0.2", "lladdr", "02:00:00:00:00:02", "dev", "veth0", "nud", "stale"}));
    ASSERT_TRUE(
        ns.ip({"neigh", "add", "10.9.0.3", "lladdr", "02:00:00:00:00:03", "dev", "veth0", "nud", "permanent"}));
    int v0 = link("veth0").index;
    ns.enter([&] { EXPECT_EQ(netlink_neigh_flush(v0), 0); });
    std::string shown = ip({"neigh", "show", "dev", "veth0"});
    EXPECT_EQ(shown.find("10.9.0.2"), std::string::npos) << shown;
    EXPECT_NE(shown.find("10.9.0.3"), std::string::npos) << shown;
}
