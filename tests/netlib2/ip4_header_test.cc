#include "netlib2/ip4_header.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>

#include "netlib2/checksum.h"
#include "frames.h"

namespace {

// A UDP datagram at offset `room` of a buffer, described as a builder does.
struct building {
    frame buf;
    nethdr h;
    building(size_t room, const frame& datagram) : buf(cat({frame(room), datagram}))
    {
        h.head = buf.data();
        h.data.p = buf.data() + room;
        h.data.e = buf.data() + buf.size();
    }
};

const uint32_t src = htonl(0xc0000201), dst = htonl(0xe00000fb);

TEST(push_ip4_header, prepends_a_valid_header)
{
    building b(24, udp(5353, 5353, filler(12)));
    uint8_t* udp_at = b.h.data.p;
    ASSERT_TRUE(netlib_push_ip4_header(&b.h, src, dst));
    EXPECT_EQ(b.h.l3, udp_at - 20);
    EXPECT_EQ(b.h.l3_end, udp_at);
    EXPECT_EQ(b.h.data.p, b.h.l3);
    const uint8_t* ip = b.h.l3;
    EXPECT_EQ(frame(ip, ip + 4), hex("45 00 00 28"));
    EXPECT_EQ(frame(ip + 6, ip + 10), hex("00 00 ff 11"));
    EXPECT_EQ(frame(ip + 12, ip + 20), hex("c0 00 02 01 e0 00 00 fb"));
    EXPECT_EQ(netlib_checksum(ip, 20), 0);

    // The result reads back as a UDP packet.
    frame packet(b.h.data.p, b.h.data.e);
    parsed p(packet, 0x0800);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.h.mask, NETHDR_ip4 | NETHDR_udp);
}

TEST(push_ip4_header, refuses_without_room)
{
    for (size_t room : {size_t(0), size_t(19)}) {
        building b(room, udp(1, 2, {}));
        nethdr before = b.h;
        EXPECT_FALSE(netlib_push_ip4_header(&b.h, src, dst));
        EXPECT_EQ(b.h.data.p, before.data.p);
        EXPECT_EQ(b.h.l3, nullptr);
    }
    building no_head(40, udp(1, 2, {}));
    no_head.h.head = nullptr;
    EXPECT_FALSE(netlib_push_ip4_header(&no_head.h, src, dst));
}

uint16_t ident_of_next_header()
{
    building b(20, udp(1, 2, {}));
    netlib_push_ip4_header(&b.h, src, dst);
    return uint16_t(b.h.l3[4] << 8 | b.h.l3[5]);
}

TEST(push_ip4_header, consecutive_identifications)
{
    uint16_t first = ident_of_next_header();
    EXPECT_EQ(ident_of_next_header(), uint16_t(first + 1));
    EXPECT_EQ(ip4_ident_next(), uint16_t(first + 2));
}

// The counter is process-wide, so its start is seen in a fresh process: the
// threadsafe death-test style runs this test again in a new one.
TEST(push_ip4_header, identification_starts_at_13)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(ident_of_next_header() == 13 ? 0 : 1), testing::ExitedWithCode(0), "");
}

} // namespace
