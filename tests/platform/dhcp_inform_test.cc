/*
 * Checks the DHCPINFORM exchange at three depths: the exact bytes of the request, the verdict on
 * hand-made answers, and a live round trip with dnsmasq between two network namespaces. The
 * answers are cut from a real request, so they carry a matching transaction id and hardware
 * address unless a case spoils one on purpose. The live test first lists the links, then asks the
 * one it found, so the second step relies on the first.
 */
#include "platform/dhcp_inform.h"

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/netns.h"

namespace {

const uint8_t mac[6] = {0x02, 0x54, 0x4e, 0x00, 0x00, 0x01};

// A server's answer: the request's header with op 2, then the options.
std::vector<uint8_t> answer(uint32_t xid, std::vector<uint8_t> options)
{
    std::vector<uint8_t> p = dhcp_build_inform(xid, 0x0a000002, mac, 245);
    // 240 bytes are the 236-byte BOOTP header plus the four-byte magic cookie. The cut drops the
    // request's own options, so the test's options start right where a parser looks for them.
    p.resize(240);
    p[0] = 2;
    p.insert(p.end(), options.begin(), options.end());
    return p;
}

} // namespace

TEST(dhcp_inform, request_asks_for_the_option_from_the_links_address)
{
    auto p = dhcp_build_inform(0x01020304, 0x0a4d0032, mac, 245);
    // 300 bytes is the traditional minimum size of a BOOTP message. This has to be an ASSERT,
    // because the checks below index the packet up to byte 255.
    ASSERT_GE(p.size(), 300u);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 4, p.begin() + 8), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 12, p.begin() + 16), (std::vector<uint8_t>{10, 77, 0, 50}));
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 28, p.begin() + 34), std::vector<uint8_t>(mac, mac + 6));
    // After the cookie come option 53 (message type) with 8 for INFORM, then option 61 with length
    // 7: type 1 for Ethernet and the six bytes of the hardware address. Those fill 246 to 251, so
    // the parameter list starts at 252.
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 236, p.begin() + 246),
              (std::vector<uint8_t>{99, 130, 83, 99, 53, 1, 8, 61, 7, 1}));
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 252, p.begin() + 256), (std::vector<uint8_t>{55, 1, 245, 255}));
}

TEST(dhcp_inform, answers_are_checked_before_they_count)
{
    const uint32_t xid = 0xabcdef01;
    // The 0 in the first row is a pad option, which has no length byte; a parser that expected one
    // would lose its place before 245. In "option past the end", 245 claims nine bytes where one
    // is left, and that voids the whole answer although its type is ack.
    const struct {
        const char* what;
        std::vector<uint8_t> packet;
        bool ack, found;
    } cases[] = {
        {"ack with the option", answer(xid, {53, 1, 5, 0, 245, 2, 1, 2, 255}), true, true},
        {"ack without it", answer(xid, {53, 1, 5, 3, 4, 10, 0, 0, 1, 255}), true, false},
        {"nak", answer(xid, {53, 1, 6, 245, 1, 0, 255}), false, false},
        {"no message type", answer(xid, {245, 1, 0, 255}), false, false},
        {"another request", answer(xid + 1, {53, 1, 5, 245, 1, 0, 255}), false, false},
        {"option past the end", answer(xid, {53, 1, 5, 245, 9, 1}), false, false},
        {"length byte missing", answer(xid, {53, 1, 5, 245}), false, false},
        {"header only", std::vector<uint8_t>(200, 2), false, false},
    };
    for (auto& c : cases) {
        // Starts out true so that the rows expecting false prove the parser clears it, also when
        // it refuses the packet.
        bool found = true;
        EXPECT_EQ(dhcp_parse_ack(c.packet.data(), c.packet.size(), xid, mac, 245, found), c.ack) << c.what;
        EXPECT_EQ(found, c.found) << c.what;
    }
    auto p = answer(xid, {53, 1, 5, 255});
    p[28] ^= 1; // someone else's hardware address
    bool found;
    EXPECT_FALSE(dhcp_parse_ack(p.data(), p.size(), xid, mac, 245, found));
}

// A DHCP server (dnsmasq) in one namespace, the probing machine in another
// behind a veth pair: only the link with a leased address is asked, and the
// server's answer tells whether it offers the option.
TEST(dhcp_inform, asks_the_server_of_each_dhcp_managed_link)
{
    netns server("dhcps"), client("dhcpc");
    ASSERT_TRUE(server.ok() && client.ok());
    ASSERT_TRUE(client.ip({"link", "add", "veth-c", "type", "veth", "peer", "name", "veth-s", "netns", server.name()}));
    ASSERT_TRUE(server.ip({"addr", "add", "10.77.0.1/24", "dev", "veth-s"}));
    ASSERT_TRUE(server.ip({"link", "set", "veth-s", "up"}));
    // The finite lifetimes make this address look leased; the one on static0 below has none and
    // must stay out of the list.
    ASSERT_TRUE(client.ip({"addr", "add", "10.77.0.60/24", "dev", "veth-c", "valid_lft", "3600", "preferred_lft",
                           "3600"}));
    ASSERT_TRUE(client.ip({"link", "set", "veth-c", "up"}));
    ASSERT_TRUE(client.ip({"link", "add", "static0", "type", "veth", "peer", "name", "static1"}));
    ASSERT_TRUE(client.ip({"addr", "add", "10.78.0.1/24", "dev", "static0"}));

    std::vector<dhcp_link> links;
    bool listed = false;
    // Interfaces belong to a namespace, so the listing has to run inside the client's.
    client.enter([&] { listed = dhcp_links_list(links); });
    ASSERT_TRUE(listed);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].name, "veth-c");
    EXPECT_EQ(links[0].addr, 0x0a4d003cu);

    // The option is set on the command line, so each round needs a dnsmasq of its own.
    for (bool offer : {false, true}) {
        std::vector<std::string> argv = {"ip", "netns", "exec", server.name(), "dnsmasq", "--no-daemon",
                                         "--conf-file=/dev/null", "--port=0", "--user=root", "--leasefile-ro",
                                         "--pid-file=", "--interface=veth-s", "--bind-interfaces",
                                         "--dhcp-range=10.77.0.50,10.77.0.150,255.255.255.0,1h"};
        if (offer)
            argv.push_back("--dhcp-option=245,a8:3f:81:10");
        child_process dnsmasq(argv);
        // A request sent before the server has bound its sockets would go unanswered.
        ASSERT_TRUE(dnsmasq.wait_for("DHCP, sockets bound exclusively")) << dnsmasq.output();
        int rc = -1;
        // Starts as the opposite of the expected result, so a call that leaves it alone fails
        // either round.
        bool found = !offer;
        client.enter([&] { rc = dhcp_inform_option(links[0], 245, 500, found); });
        dnsmasq.stop();
        // An answer without the option is still a success: rc is 0 in both rounds and only found
        // differs.
        EXPECT_EQ(rc, 0) << strerror(rc);
        EXPECT_EQ(found, offer);
    }
}
