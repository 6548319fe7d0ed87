/*
 * Builds links, switches, addresses and nft rules between network namespaces, proves them with
 * real UDP traffic and the output of ip, then checks that destroying the helper objects removes
 * what they made. Both tests keep the namespaces in the outer scope and the links in an inner
 * block, so the checks after that block look into namespaces that are still alive. They skip
 * themselves where netns_available() is false.
 */
#include "support/netns_links.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A UDP socket bound to `addr`:`port` inside `ns`; -1 on failure.
int udp_in(const netns& ns, const char* addr, uint16_t port)
{
    int fd = -1;
    // A socket belongs to the namespace it was created in, so once made here the descriptor can be
    // used by the caller from outside ns.
    ns.enter([&] {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        inet_pton(AF_INET, addr, &sa.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            close(fd);
            fd = -1;
        }
    });
    return fd;
}

// True when a datagram from `from` in `a` reaches `to` in `b`.
bool reaches(const netns& a, const char* from, const netns& b, const char* to)
{
    int rx = udp_in(b, to, 40000);
    // Port 0 lets the kernel pick the source port; binding still fixes the source address, and
    // fails if `from` is not configured in a.
    int tx = udp_in(a, from, 0);
    bool got = false;
    if (rx >= 0 && tx >= 0) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(40000);
        inet_pton(AF_INET, to, &sa.sin_addr);
        // The first datagram may wait on neighbour discovery; a few tries.
        for (int i = 0; i < 5 && !got; i++) {
            sendto(tx, "x", 1, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
            pollfd p{rx, POLLIN, 0};
            // Each try waits up to 500 ms, so an unreachable address costs about 2.5 seconds
            // before the answer is false.
            got = poll(&p, 1, 500) == 1;
        }
    }
    if (rx >= 0)
        close(rx);
    if (tx >= 0)
        close(tx);
    return got;
}

bool has_link(const netns& ns, const std::string& ifname)
{
    return !netns_ip_output(ns, {"link", "show", "dev", ifname}).empty();
}

} // namespace

TEST(NetnsLinks, VethDummyAndRulesBuildAndTearDown)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    netns lan{"lk-lan"}, gw{"lk-gw"};
    ASSERT_TRUE(lan.ok() && gw.ok());
    {
        netns_veth v{lan, "l0", "10.201.0.2/24", gw, "g0", "10.201.0.1/24"};
        netns_dummy wan{gw, "wan0", "1.2.3.4/32"};
        netns_nft rules{gw, "table inet trl_t {\n chain c {\n  type filter hook input priority 0;\n }\n}\n"};
        netns_nft bad{gw, "table inet trl_u {\n chain c {\n  not a rule\n }\n}\n"};
        ASSERT_TRUE(v.ok());
        ASSERT_TRUE(wan.ok());
        ASSERT_TRUE(rules.ok());
        EXPECT_FALSE(bad.ok());
        // A ruleset that fails to load must claim no table.
        EXPECT_TRUE(bad.tables().empty());
        EXPECT_EQ(rules.tables(), std::vector<std::string>{"inet trl_t"});
        EXPECT_TRUE(reaches(lan, "10.201.0.2", gw, "10.201.0.1"));
        EXPECT_NE(netns_ip_output(gw, {"addr", "show", "dev", "wan0"}).find("1.2.3.4/32"), std::string::npos);
        {
            // A second set of rules leaves the first alone when it goes.
            netns_nft more{gw, "table ip trl_v { }\n"};
            EXPECT_EQ(more.tables(), std::vector<std::string>{"ip trl_v"});
        }
        EXPECT_NE(rules.list().find("trl_t"), std::string::npos);
        EXPECT_EQ(rules.list().find("trl_v"), std::string::npos);
    }
    // The namespaces outlive their links and rules.
    EXPECT_FALSE(has_link(lan, "l0"));
    EXPECT_FALSE(has_link(gw, "g0"));
    EXPECT_FALSE(has_link(gw, "wan0"));
    // The rules object is gone by now, so another one is needed to list what gw still holds.
    netns_nft empty{gw, ""};
    EXPECT_EQ(empty.list().find("trl_t"), std::string::npos);
}

TEST(NetnsLinks, SwitchJoinsNamespacesAndLeavesThemClean)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    netns a{"lk-a"}, b{"lk-b"};
    {
        netns_switch sw{"lk-sw"};
        ASSERT_TRUE(sw.ok());
        ASSERT_TRUE(sw.plug(a, "e0", "10.202.0.1/24"));
        // Interface names need to be unique only within one namespace, so a and b can both have an
        // e0; the third plug fails because b has one already.
        ASSERT_TRUE(sw.plug(b, "e0", "10.202.0.2/24"));
        EXPECT_FALSE(sw.plug(b, "e0", "10.202.0.3/24")) << "a second e0 in b";
        // The failed plug leaves b's first e0 alone.
        EXPECT_TRUE(has_link(b, "e0"));
        EXPECT_TRUE(reaches(a, "10.202.0.1", b, "10.202.0.2"));
        EXPECT_TRUE(reaches(b, "10.202.0.2", a, "10.202.0.1"));
    }
    EXPECT_FALSE(has_link(a, "e0"));
    EXPECT_FALSE(has_link(b, "e0"));
}
