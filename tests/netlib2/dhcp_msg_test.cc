#include "netlib2/dhcp_msg.h"

#include <gtest/gtest.h>

#include <cstring>

#include "frames.h"
#include "pcap_file.h"

namespace {

// A BOOTP request with the given options area; `sname` and `file` go into
// their fields when given.
frame bootp(const frame& options, const frame& sname = {}, const frame& file = {})
{
    frame b(236, 0);
    b[0] = 1;
    b[1] = 1;
    b[2] = 6;
    std::copy(sname.begin(), sname.end(), b.begin() + 44);
    std::copy(file.begin(), file.end(), b.begin() + 108);
    return cat({b, hex("63 82 53 63"), options});
}

frame dhcp_frame(const frame& payload)
{
    return eth(0x0800, ip4(17, udp(68, 67, payload)));
}

struct dhcp_case {
    const char* name;
    frame payload;
    uint16_t status;
};

std::vector<dhcp_case> dhcp_cases()
{
    frame short_msg = bootp({});
    short_msg.resize(239);
    frame bad_cookie = bootp(hex("35 01 01 ff"));
    bad_cookie[239] = 0x64;
    return {
        {"discover", bootp(hex("35 01 01 00 00 ff")), DHCP_ok},
        {"239 bytes", short_msg, DHCP_short},
        {"other cookie", bad_cookie, DHCP_bad_cookie},
        {"no end option", bootp(hex("35 01 01")), DHCP_no_end},
        {"type of length 2", bootp(hex("35 02 01 00 ff")), DHCP_bad_option},
        {"no type", bootp(hex("0c 01 41 ff")), DHCP_bad_option},
        {"option past the end", bootp(hex("35 01 01 0c 05 41 42")), DHCP_bad_option},
        {"length byte missing", bootp(hex("35 01 01 0c")), DHCP_bad_option},
        {"mask of 3 bytes", bootp(hex("35 01 01 01 03 ff ff ff ff")), DHCP_bad_option},
        {"requested address of 5 bytes", bootp(hex("35 01 03 32 05 c0 00 02 02 00 ff")), DHCP_bad_option},
        {"lease time of 1 byte", bootp(hex("35 01 05 33 01 3c ff")), DHCP_bad_option},
        {"server id of 2 bytes", bootp(hex("35 01 03 36 02 c0 00 ff")), DHCP_bad_option},
        {"dns servers of 6 bytes", bootp(hex("35 01 05 06 06 c0 00 02 01 c0 00 ff")), DHCP_bad_option},
        {"dns servers of 8 bytes", bootp(hex("35 01 05 06 08 c0 00 02 01 c0 00 02 02 ff")), DHCP_ok},
        {"wins servers of 3 bytes", bootp(hex("35 01 05 2c 03 c0 00 02 ff")), DHCP_bad_option},
        {"overload twice", bootp(hex("35 01 01 34 01 03 ff"), hex("34 01 01 ff")), DHCP_overload_twice},
        {"overload 0", bootp(hex("35 01 01 34 01 00 ff")), DHCP_overload_zero},
        {"overload without a value", bootp(hex("35 01 01 34 00 ff")), DHCP_bad_option},
        {"option cut at the end of sname", bootp(hex("35 01 01 34 01 02 ff"), cat({frame(62, 0), hex("0c 05")})),
         DHCP_bad_option},
        {"type and end only in the overloaded fields", bootp(hex("34 01 03"), hex("35 01 03"), hex("ff")),
         DHCP_ok},
    };
}

TEST(dhcp_msg, statuses)
{
    for (const dhcp_case& c : dhcp_cases()) {
        SCOPED_TRACE(c.name);
        parsed p(dhcp_frame(c.payload));
        ASSERT_TRUE(p.ok);
        dhcp_msg m;
        EXPECT_EQ(netlib_parse_dhcp(&p.h, &m), c.status);
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(m.size, c.payload.size());
    }
}

TEST(dhcp_msg, option_table_and_area_order)
{
    // With both overload bits the server name field is read before the
    // file field, so the file's host name is the last occurrence.
    frame payload = bootp(hex("35 01 03 0c 01 4d 34 01 03 0c 01 4e ff"), hex("0c 01 53 ff"),
                          hex("0c 01 46 32 04 c0 00 02 3a ff"));
    parsed p(dhcp_frame(payload));
    dhcp_msg m;
    ASSERT_EQ(netlib_parse_dhcp(&p.h, &m), DHCP_ok);
    EXPECT_EQ(m.type, 3u);
    EXPECT_EQ(m.bootp, p.h.data.p);
    EXPECT_EQ(m.options[12], m.bootp + 108);
    EXPECT_EQ(m.options[12][2], 'F');
    EXPECT_EQ(m.options[50], m.bootp + 111);
    EXPECT_EQ(m.options[53], m.bootp + 240);
    EXPECT_EQ(m.options[61], nullptr);
}

TEST(dhcp_msg, reused_record_is_reset)
{
    parsed good(dhcp_frame(bootp(hex("35 01 01 0c 01 41 ff"))));
    parsed bad(dhcp_frame(bootp(hex("35 01 02"))));
    dhcp_msg m;
    ASSERT_EQ(netlib_parse_dhcp(&good.h, &m), DHCP_ok);
    ASSERT_EQ(netlib_parse_dhcp(&bad.h, &m), DHCP_no_end);
    EXPECT_EQ(m.options[12], nullptr);
    EXPECT_EQ(m.type, 0u);
}

TEST(dhcp_msg, captured_exchange)
{
    std::vector<frame> frames = pcap_fixture("dhcp.pcap");
    ASSERT_EQ(frames.size(), 4u);
    const uint32_t expected[] = {1, 2, 3, 5};
    for (size_t i = 0; i < frames.size(); ++i) {
        parsed p(frames[i]);
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(p.h.mask, NETHDR_eth2 | NETHDR_ip4 | NETHDR_udp);
        dhcp_msg m;
        ASSERT_EQ(netlib_parse_dhcp(&p.h, &m), DHCP_ok) << i;
        EXPECT_EQ(m.type, expected[i]);
        EXPECT_STREQ(dhcp_msg_name(m.type), i == 0 ? "DISCOVER" : i == 1 ? "OFFER" : i == 2 ? "REQUEST" : "ACK");
        if (m.type == 2 || m.type == 5) {
            ASSERT_NE(m.options[1], nullptr);
            EXPECT_EQ(0, memcmp(m.options[1] + 2, "\xff\xff\xff\x00", 4));
            ASSERT_NE(m.options[54], nullptr);
            EXPECT_EQ(0, memcmp(m.options[54] + 2, "\xc0\x00\x02\x01", 4));
            EXPECT_EQ(m.bootp[16], 192); // yiaddr 192.0.2.x
        }
    }
}

TEST(dhcp_msg, names)
{
    EXPECT_STREQ(dhcp_msg_name(1), "DISCOVER");
    EXPECT_STREQ(dhcp_msg_name(8), "INFORM");
    EXPECT_STREQ(dhcp_msg_name(0), "???");
    EXPECT_STREQ(dhcp_msg_name(9), "???");
}

} // namespace
