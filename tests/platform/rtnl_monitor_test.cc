#include "platform/rtnl_monitor.h"

#include <gtest/gtest.h>
#include <poll.h>

#include "support/netns.h"

namespace {

bool readable(int fd, int timeout_ms)
{
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 1;
}

} // namespace

// Several changes before the owner looks are one drain; the socket is quiet
// afterwards, and changes elsewhere (another namespace) are not seen.
TEST(rtnl_monitor, drains_every_waiting_notice_at_once)
{
    netns ns("rtnl");
    ASSERT_TRUE(ns.ok());
    ASSERT_TRUE(ns.ip({"link", "add", "veth0", "type", "veth", "peer", "name", "veth1"}));
    ASSERT_TRUE(ns.ip({"link", "set", "veth0", "up"}));
    ASSERT_TRUE(ns.ip({"link", "set", "veth1", "up"}));
    rtnl_monitor mon;
    int err = -1;
    ns.enter([&] { err = mon.open(); });
    ASSERT_EQ(err, 0);
    EXPECT_EQ(mon.drain(), 0u);

    for (const char* a : {"10.66.0.1/24", "10.66.1.1/24", "fd00:66::1/64"})
        ASSERT_TRUE(ns.ip({"addr", "add", a, "dev", "veth0"}));
    ASSERT_TRUE(readable(mon.fd(), 5000));
    // The kernel adds local routes with every IPv4 address.
    EXPECT_EQ(mon.drain(), uint32_t(RTNL_addr | RTNL_route));
    EXPECT_FALSE(readable(mon.fd(), 0));
    EXPECT_EQ(mon.drain(), 0u);

    ASSERT_TRUE(ns.ip({"route", "add", "10.99.0.0/16", "via", "10.66.0.2"}));
    ASSERT_TRUE(readable(mon.fd(), 5000));
    EXPECT_EQ(mon.drain(), uint32_t(RTNL_route));

    // IPv6 routes are not the IPv4 routing table: a route and then an
    // address without one give only the address.
    ASSERT_TRUE(ns.ip({"-6", "route", "add", "fd00:99::/64", "dev", "veth0"}));
    ASSERT_TRUE(ns.ip({"addr", "add", "fd00:67::1/64", "dev", "veth0", "noprefixroute", "nodad"}));
    ASSERT_TRUE(readable(mon.fd(), 5000));
    EXPECT_EQ(mon.drain(), uint32_t(RTNL_addr));
}
