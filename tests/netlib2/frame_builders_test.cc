#include "netlib2/arp_frame.h"
#include "netlib2/dhcp_frame.h"
#include "netlib2/icmp6_frame.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>

#include "netlib2/checksum.h"
#include "netlib2/dhcp_msg.h"
#include "netlib2/nd_msg.h"
#include "builder_samples.h"
#include "frames.h"

namespace {

size_t built_size(const dhcp_data& d, uint8_t* buf, size_t size, bool* ok)
{
    *ok = dhcp_build_frame(&d, buf, &size);
    return size;
}

TEST(dhcp_build_frame, sizes)
{
    const dhcp_option end_only[] = {{255}};
    dhcp_data d = sample_discover();
    d.options = end_only;
    bool ok;
    EXPECT_EQ(built_size(d, nullptr, 0, &ok), 283u);
    EXPECT_TRUE(ok);
    frame buf(283);
    EXPECT_EQ(built_size(d, buf.data(), 282, &ok), 283u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(built_size(d, buf.data(), 283, &ok), 283u);
    EXPECT_TRUE(ok);

    // A pad takes one byte, an option its code, length and value.
    const uint8_t v[255] = {};
    const dhcp_option some[] = {{0}, {12, 3, v}, {255}};
    d.options = some;
    EXPECT_EQ(built_size(d, nullptr, 0, &ok), 283u + 1 + 5);

    // 1514 bytes is the most; past it the size is not touched.
    const dhcp_option most[] = {{43, 255, v}, {43, 255, v}, {43, 255, v}, {43, 255, v}, {43, 201, v}, {255}};
    d.options = most;
    EXPECT_EQ(built_size(d, nullptr, 0, &ok), 1514u);
    const dhcp_option too_many[] = {{43, 255, v}, {43, 255, v}, {43, 255, v}, {43, 255, v}, {43, 202, v}, {255}};
    d.options = too_many;
    EXPECT_EQ(built_size(d, nullptr, 77, &ok), 77u);
    EXPECT_FALSE(ok);
}

// The pseudo-header sum plus the datagram sums to all ones when the UDP
// checksum is right.
bool udp_checksum_valid(const nethdr& h)
{
    size_t len = size_t(h.data.e - h.l4);
    uint8_t pseudo[12] = {};
    memcpy(pseudo, h.l3 + 12, 8);
    pseudo[9] = 17;
    pseudo[10] = uint8_t(len >> 8);
    pseudo[11] = uint8_t(len);
    uint32_t sum = netlib_sum_add(pseudo, sizeof pseudo, 0);
    return netlib_sum_fold(netlib_sum_add(h.l4, len, sum)) == 0xffff;
}

TEST(dhcp_build_frame, request_and_reply_read_back)
{
    for (uint32_t op : {1u, 2u}) {
        SCOPED_TRACE(op);
        dhcp_data d = op == 1 ? sample_discover() : sample_offer();
        size_t size = 1514;
        frame buf(size);
        ASSERT_TRUE(dhcp_build_frame(&d, buf.data(), &size));
        buf.resize(size);
        parsed p(buf);
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(p.h.mask, NETHDR_eth2 | NETHDR_ip4 | NETHDR_udp);
        EXPECT_EQ(frame(p.h.l2, p.h.l2 + 12), cat({frame(d.dst_mac, d.dst_mac + 6), frame(d.src_mac, d.src_mac + 6)}));
        EXPECT_EQ(netlib_checksum(p.h.l3, 20), 0);
        EXPECT_EQ(p.h.l3[8], 128); // TTL
        EXPECT_TRUE(udp_checksum_valid(p.h));
        uint16_t sport = uint16_t(p.h.l4[0] << 8 | p.h.l4[1]), dport = uint16_t(p.h.l4[2] << 8 | p.h.l4[3]);
        EXPECT_EQ(sport, op == 1 ? 68 : 67);
        EXPECT_EQ(dport, op == 1 ? 67 : 68);

        dhcp_msg m;
        ASSERT_EQ(netlib_parse_dhcp(&p.h, &m), DHCP_ok);
        EXPECT_EQ(m.type, op == 1 ? 1u : 2u);
        const uint8_t* b = m.bootp;
        EXPECT_EQ(frame(b, b + 4), hex(op == 1 ? "01 01 06 00" : "02 01 06 00"));
        EXPECT_EQ(frame(b + 4, b + 8), hex("12 34 56 78")); // xid big-endian
        EXPECT_EQ(0, memcmp(b + 10, &d.flags, 2));
        EXPECT_EQ(0, memcmp(b + 16, &d.yiaddr, 4));
        EXPECT_EQ(0, memcmp(b + 28, d.chaddr, 6));
        EXPECT_EQ(frame(b + 20, b + 24), frame(4)); // siaddr
    }
}

TEST(arp_build_frame, reply_on_the_wire_and_read_back)
{
    arp_packet a;
    a.op = ARP_reply;
    memcpy(a.sha, "\x7a\x79\x05\x00\x00\x01", 6);
    a.spa = 0x05000001;
    memcpy(a.tha, "\x7a\x79\x05\x01\x02\x03", 6);
    a.tpa = 0x05010203;
    frame buf(arp_frame_len);
    ASSERT_EQ(arp_build_frame(a.tha, a.sha, &a, buf.data()), 42u);
    EXPECT_EQ(buf, hex("7a 79 05 01 02 03 7a 79 05 00 00 01 08 06"
                       "00 01 08 00 06 04 00 02 7a 79 05 00 00 01 05 00 00 01"
                       "7a 79 05 01 02 03 05 01 02 03"));
    parsed p(buf);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.h.mask, NETHDR_eth2 | NETHDR_arp);
    arp_packet back;
    arp_read(p.h.l3, &back);
    EXPECT_TRUE(arp_is_ip4_ether(back));
    EXPECT_EQ(back.op, ARP_reply);
    EXPECT_EQ(back.spa, a.spa);
    EXPECT_EQ(back.tpa, a.tpa);
    EXPECT_EQ(0, memcmp(back.sha, a.sha, 6));
    EXPECT_EQ(0, memcmp(back.tha, a.tha, 6));
}

TEST(icmp6_build_frame, advertisement_with_one_option)
{
    icmp6_data d = sample_advertisement();
    size_t size = 0;
    ASSERT_TRUE(icmp6_build_frame(&d, nullptr, &size));
    EXPECT_EQ(size, 86u);
    frame buf(85);
    size = buf.size();
    EXPECT_FALSE(icmp6_build_frame(&d, buf.data(), &size));
    EXPECT_EQ(size, 86u);
    buf.resize(86);
    ASSERT_TRUE(icmp6_build_frame(&d, buf.data(), &size));

    parsed p(buf);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.h.mask, NETHDR_eth2 | NETHDR_ip6 | NETHDR_icmp);
    EXPECT_EQ(frame(p.h.l3, p.h.l3 + 8), hex("60 00 00 00 00 20 3a ff"));
    EXPECT_EQ(0, memcmp(p.h.l3 + 8, d.src_ip, 16));
    EXPECT_EQ(0, memcmp(p.h.l3 + 24, d.dst_ip, 16));
    EXPECT_EQ(frame(p.h.data.e - 8, p.h.data.e), frame(d.opts, d.opts + 8));
    // The checksum over the pseudo-header and the message.
    uint8_t tail[8] = {0, 0, 0, 32, 0, 0, 0, 58};
    uint32_t sum = netlib_sum_add(p.h.l3 + 8, 32, 0);
    sum = netlib_sum_add(tail, 8, sum);
    EXPECT_EQ(netlib_sum_fold(netlib_sum_add(p.h.l4, 32, sum)), 0xffff);
    nd_msg m;
    EXPECT_EQ(netlib_parse_icmp6_nd(&p.h, &m), ND_ok);
}

TEST(icmp6_build_frame, too_long_leaves_the_size)
{
    icmp6_data d = sample_advertisement();
    uint8_t opts[8 * 200] = {};
    for (int i = 0; i < 200; ++i) {
        opts[8 * i] = 1;
        opts[8 * i + 1] = 1;
    }
    d.opts = opts;
    d.opt_count = 182; // 54 + 24 + 1456 = 1534
    size_t size = 5;
    EXPECT_FALSE(icmp6_build_frame(&d, nullptr, &size));
    EXPECT_EQ(size, 5u);
    d.opt_count = 179; // 1510
    EXPECT_TRUE(icmp6_build_frame(&d, nullptr, &size));
    EXPECT_EQ(size, 1510u);
}

} // namespace
