#include "netlib2/icmp4_msg.h"

#include <gtest/gtest.h>

#include "netlib2/checksum.h"
#include "frames.h"
#include "pcap_file.h"

namespace {

struct icmp_case {
    const char* name;
    frame icmp; // header and body
    uint16_t status;
    bool info;
    long inner_len; // -1: no quoted header
    long payload_len; // -1: no payload
};

// A quoted IPv4 header of 20 bytes (UDP from 192.0.2.2 to 192.0.2.1).
const frame quoted = hex("45 00 00 20 00 01 00 00 40 11 00 00 c0 00 02 02 c0 00 02 01");

const icmp_case icmp_cases[] = {
    {"echo request, no data", hex("08 00 00 00 00 01 00 02"), 0, true, -1, 0},
    {"echo reply with data", cat({hex("00 00 00 00 00 01 00 02"), filler(5)}), 0, true, -1, 5},
    {"echo reply code 1", hex("00 01 00 00 00 01 00 02"), ICMP4_echo_code, true, -1, -1},
    {"echo cut short", hex("08 00 00 00 00 01 00"), ICMP4_short, false, -1, -1},
    {"time exceeded", cat({hex("0b 00 00 00 00 00 00 00"), quoted, filler(8)}), 0, true, 20, 8},
    {"time exceeded, 7 bytes behind the quote", cat({hex("0b 00 00 00 00 00 00 00"), quoted, filler(7)}),
     ICMP4_bad_inner, true, -1, -1},
    {"unreachable quoting ihl 4", cat({hex("03 03 00 00 00 00 00 00 44"), filler(27)}), ICMP4_bad_inner,
     true, -1, -1},
    {"unreachable quoting options", cat({hex("03 03 00 00 00 00 00 00 46"), filler(23), filler(8)}), 0,
     true, 24, 8},
    {"redirect cut short", hex("05 01 00 00 c0 00 02"), ICMP4_short, false, -1, -1},
    {"parameter problem without a quote", hex("0c 00 00 00 14 00 00 00"), ICMP4_bad_inner, true, -1, -1},
    {"other type", hex("0d 00 00 00"), 0, false, -1, -1},
};

TEST(icmp4_msg, statuses_and_fields)
{
    for (const icmp_case& c : icmp_cases) {
        SCOPED_TRACE(c.name);
        parsed p(eth(0x0800, ip4(1, c.icmp)));
        ASSERT_TRUE(p.ok);
        icmp4_msg m;
        EXPECT_EQ(netlib_parse_icmp4(&p.h, &m), c.status);
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(m.hdr, &p.h);
        EXPECT_EQ(m.icmp, p.h.l4);
        EXPECT_EQ(m.info != nullptr, c.info);
        if (m.info) {
            EXPECT_EQ(m.info, p.h.l4_end);
            EXPECT_EQ(m.info_end - m.info, 4);
        }
        EXPECT_EQ(m.inner ? m.inner_end - m.inner : -1, c.inner_len);
        EXPECT_EQ(m.payload.p ? m.payload.e - m.payload.p : -1, c.payload_len);
        if (m.inner) {
            EXPECT_EQ(m.inner, m.info_end);
            EXPECT_EQ(m.payload.p, m.inner_end);
        }
    }
}

TEST(icmp4_msg, captured_ping)
{
    std::vector<frame> frames = pcap_fixture("ping4.pcap");
    ASSERT_EQ(frames.size(), 4u);
    int requests = 0, replies = 0;
    for (const frame& f : frames) {
        parsed p(f);
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(p.h.mask, NETHDR_eth2 | NETHDR_ip4 | NETHDR_icmp);
        // Real checksums: the IPv4 header and the ICMP message each sum to 0.
        EXPECT_EQ(netlib_checksum(p.h.l3, size_t(p.h.l3_end - p.h.l3)), 0);
        EXPECT_EQ(netlib_checksum(p.h.l4, size_t(p.h.data.e - p.h.l4)), 0);
        icmp4_msg m;
        ASSERT_EQ(netlib_parse_icmp4(&p.h, &m), 0);
        EXPECT_EQ(m.payload.e - m.payload.p, 56); // ping's default data size
        (m.icmp[0] == 8 ? requests : replies)++;
    }
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(replies, 2);
}

} // namespace
