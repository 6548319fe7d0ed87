#include "netlib2/nd_msg.h"

#include <gtest/gtest.h>

#include "frames.h"
#include "pcap_file.h"

namespace {

const frame target = hex("20 01 0d b8 00 01 00 00 00 00 00 00 00 00 00 01");
const frame ns_fixed = cat({hex("87 00 00 00 00 00 00 00"), target});
const frame rs_fixed = hex("85 00 00 00 00 00 00 00");
const frame src_ll = hex("01 01 02 00 00 00 00 02");
const frame dst_ll = hex("02 01 02 00 00 00 00 01");
const frame mtu = hex("05 01 00 00 00 00 05 dc");

struct nd_case {
    const char* name;
    frame icmp6;
    uint16_t status;
    size_t lladdr;
};

const nd_case nd_cases[] = {
    {"solicitation with a source address", cat({ns_fixed, src_ll}), ND_ok, 1},
    {"solicitation without options", ns_fixed, ND_ok, 0},
    {"solicitation cut short", frame(ns_fixed.begin(), ns_fixed.end() - 1), ND_short, 0},
    {"both address options and another", cat({ns_fixed, src_ll, mtu, dst_ll}), ND_ok, 2},
    {"address option of length 2", cat({ns_fixed, hex("01 02"), filler(14)}), ND_bad_option, 0},
    {"option of length 0", cat({ns_fixed, hex("01 00 02 00 00 00 00 02")}), ND_zero_option, 0},
    {"option cut short", cat({ns_fixed, frame(src_ll.begin(), src_ll.end() - 2)}), ND_bad_option, 0},
    {"one byte behind the options", cat({ns_fixed, src_ll, hex("01")}), ND_bad_option, 1},
    {"router solicitation", cat({rs_fixed, src_ll}), ND_ok, 1},
    {"router solicitation cut short", hex("85 00 00 00 00 00 00"), ND_short, 0},
    // Advertisements are not read: their options are the sender's business.
    {"advertisement", cat({hex("88 00 00 00 60 00 00 00"), target, hex("02 00")}), ND_ok, 0},
};

TEST(nd_msg, statuses_and_options)
{
    nd_msg m; // reused, as the virtual LAN does
    for (const nd_case& c : nd_cases) {
        SCOPED_TRACE(c.name);
        parsed p(eth(0x86dd, ip6(58, c.icmp6)));
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(netlib_parse_icmp6_nd(&p.h, &m), c.status);
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(m.icmp, p.h.l4);
        EXPECT_EQ(m.lladdr.size(), c.lladdr);
        for (const uint8_t* o : m.lladdr) {
            EXPECT_TRUE(o[0] == 1 || o[0] == 2);
            EXPECT_EQ(o[1], 1);
            EXPECT_LE(o + 8, p.h.data.e);
        }
    }
}

TEST(nd_msg, captured_neighbour_discovery)
{
    std::vector<frame> frames = pcap_fixture("ping6.pcap");
    int solicitations = 0;
    for (const frame& f : frames) {
        parsed p(f);
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(p.h.mask, NETHDR_eth2 | NETHDR_ip6 | NETHDR_icmp);
        nd_msg m;
        ASSERT_EQ(netlib_parse_icmp6_nd(&p.h, &m), ND_ok);
        if (m.icmp[0] != 135)
            continue;
        ++solicitations;
        ASSERT_EQ(m.lladdr.size(), 1u);
        EXPECT_EQ(frame(m.lladdr[0], m.lladdr[0] + 8), hex("01 01 02 00 5e 10 00 02"));
    }
    EXPECT_GE(solicitations, 1);
}

} // namespace
