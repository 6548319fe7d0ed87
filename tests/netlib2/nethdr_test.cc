#include "netlib2/nethdr.h"

#include <gtest/gtest.h>

#include "frames.h"

namespace {

struct frame_case {
    const char* name;
    frame bytes;
    uint16_t ether_type;
    uint16_t mask; // NETHDR_error alone for a failing frame
    long l3 = -1, l4 = -1; // offsets, -1 for none
    long data = -1, data_len = 0;
    long rest_len = 0;
};

frame pad_to(frame f, size_t n)
{
    f.resize(n, 0);
    return f;
}

frame set(frame f, size_t at, uint8_t v)
{
    f.at(at) = v;
    return f;
}

const frame icmp_echo = hex("08 00 f7 fe 00 01 00 01");
const frame ipx_header = hex("ff ff 00 24 00 04 00000001 020000000001 0455 00000002 020000000002 0455");
const frame arp_request = hex("0001 0800 06 04 0001 020000000002 c0000202 000000000000 c0000201");
// A hop-by-hop header of 8 bytes (length byte 0) carrying a Pad6 option.
const frame hop_by_hop = hex("3a 00 01 04 00 00 00 00");
const frame udp_4 = udp(1024, 53, filler(4));

std::vector<frame_case> frame_cases()
{
    frame udp_frame = eth(0x0800, ip4(17, udp(68, 67, {})));
    frame snap = cat({hex("aa aa 03 00 00 00 08 00"), ip4(1, icmp_echo)});
    frame llc_ip4 = cat({hex("06 06 03"), ip4(1, icmp_echo)});
    frame llc_ipx = cat({hex("e0 e0 03"), ipx_header, filler(6)});
    frame raw_ipx = cat({ipx_header, filler(6)});
    auto dot3 = [](const frame& payload) {
        frame f = eth(uint16_t(payload.size()), payload);
        return f;
    };
    // A 48-byte datagram of which this first fragment carries 28 bytes.
    frame first_frag_udp = ip4(17, udp(5000, 5001, filler(40)), 0x2000);
    first_frag_udp.resize(first_frag_udp.size() - 20);
    first_frag_udp[3] -= 20; // total length
    frame ip6_frag_later = ip6(44, cat({hex("11 00 00 08 00 00 00 07"), filler(16)}));
    frame ip6_frag_first = ip6(44, cat({hex("11 00 00 01 00 00 00 07"), udp(1, 2, filler(4))}));
    frame ip6_frag_atomic = ip6(44, cat({hex("11 00 00 00 00 00 00 07"), udp(1, 2, filler(4))}));
    frame udp_len_wrong = ip4(17, udp_4);
    udp_len_wrong[20 + 5] = 13; // UDP length 13 in a 12-byte payload
    frame udp_len_short = ip4(17, udp_4);
    udp_len_short[20 + 5] = 7;
    frame tcp_frame = ip4(6, tcp(filler(10)));
    frame tcp_off4 = set(tcp_frame, 20 + 12, 0x40);
    frame tcp_off_long = set(tcp_frame, 20 + 12, 0xf0); // 60 bytes in a 30-byte payload
    frame ip4_total_short = ip4(1, icmp_echo);
    ip4_total_short[3] = 19;
    frame ip4_total_long = ip4(1, icmp_echo);
    ip4_total_long[3] = 29;
    frame ip6_len_long = ip6(58, icmp_echo);
    ip6_len_long[5] = 9;
    frame ip6_ext_long = ip6(0, cat({set(hop_by_hop, 1, 2), icmp_echo}));

    return {
        // name, bytes, ether type, mask, l3, l4, data, data length, rest length
        {"udp in a padded 60-byte frame", pad_to(udp_frame, 60), 0, 0x0321, 14, 34, 42, 0, 18},
        {"ethernet header alone", eth(0x0800, {}), 0, NETHDR_error},
        {"13 bytes", frame(13), 0, NETHDR_error},
        {"802.3 length 2", dot3(hex("aa aa")), 0, NETHDR_error},
        {"802.3 length beyond the frame", set(dot3(snap), 13, uint8_t(snap.size() + 1)), 0,
         NETHDR_error},
        {"snap ip4", dot3(snap), 0, NETHDR_snap | NETHDR_ip4 | NETHDR_icmp, 22, 42, 46, 4, 0},
        {"snap with an organisation code", set(dot3(snap), 17, 1), 0, NETHDR_error},
        {"snap cut short", dot3(hex("aa aa 03 00 00 00 08")), 0, NETHDR_error},
        {"llc ip4", dot3(llc_ip4), 0, NETHDR_llc | NETHDR_ip4 | NETHDR_icmp, 17, 37, 41, 4, 0},
        {"llc ipx", dot3(llc_ipx), 0, NETHDR_llc | NETHDR_ipx, 17, -1, 47, 6, 6},
        {"raw ipx", dot3(raw_ipx), 0, NETHDR_raw | NETHDR_ipx, 14, -1, 44, 6, 6},
        {"ipx length beyond the frame", set(dot3(raw_ipx), 14 + 3, 0x25), 0, NETHDR_error},
        {"unknown llc", dot3(hex("42 42 03 00")), 0, NETHDR_error},
        {"arp", pad_to(eth(0x0806, arp_request), 60), 0, NETHDR_eth2 | NETHDR_arp, 14, -1, -1, -1, 18},
        {"arp cut short", eth(0x0806, frame(27)), 0, NETHDR_error},
        {"unknown ether type", eth(0x88cc, filler(10)), 0, NETHDR_eth2, -1, -1, -1, -1, 10},
        {"ip4 ihl 4", set(eth(0x0800, ip4(1, icmp_echo)), 14, 0x44), 0, NETHDR_error},
        {"ip4 ihl beyond the frame", set(eth(0x0800, ip4(1, icmp_echo)), 14, 0x4f), 0, NETHDR_error},
        {"ip4 with options", eth(0x0800, ip4(1, icmp_echo, 0, hex("01 01 01 00"))), 0, 0x0221, 14, 38, 42, 4, 0},
        {"ip4 total below the header", eth(0x0800, ip4_total_short), 0, NETHDR_error},
        {"ip4 total beyond the frame", eth(0x0800, ip4_total_long), 0, NETHDR_error},
        {"ip4 icmp of 3 bytes", eth(0x0800, ip4(1, hex("08 00 00"))), 0, NETHDR_error},
        {"ip4 later fragment", eth(0x0800, ip4(17, filler(12), 0x0001)), 0, 0x0121, 14, -1, 34, 12, 0},
        {"ip4 first fragment of udp", eth(0x0800, first_frag_udp), 0, 0x1321, 14, 34, 42, 20, 0},
        {"udp length differs", eth(0x0800, udp_len_wrong), 0, NETHDR_error},
        {"udp length below 8", eth(0x0800, udp_len_short), 0, NETHDR_error},
        {"udp header cut short", eth(0x0800, ip4(17, filler(7))), 0, NETHDR_error},
        {"tcp", eth(0x0800, tcp_frame), 0, 0x0421, 14, 34, 54, 10, 0},
        {"tcp data offset 4", eth(0x0800, tcp_off4), 0, NETHDR_error},
        {"tcp data offset past the payload", eth(0x0800, tcp_off_long), 0, NETHDR_error},
        {"ip4 other protocol", eth(0x0800, ip4(47, filler(9))), 0, 0x0021, 14, -1, 34, 9, 0},
        {"ip6 hop-by-hop then icmp6", eth(0x86dd, ip6(0, cat({hop_by_hop, icmp_echo}))), 0, 0x0241,
         14, 62, 66, 4, 0},
        {"ip6 payload beyond the frame", eth(0x86dd, ip6_len_long), 0, NETHDR_error},
        {"ip6 extension beyond the payload", eth(0x86dd, ip6_ext_long), 0, NETHDR_error},
        {"ip6 later fragment", eth(0x86dd, ip6_frag_later), 0, 0x0141, 14, -1, 62, 16, 0},
        {"ip6 first fragment", eth(0x86dd, ip6_frag_first), 0, 0x1341, 14, 62, 70, 4, 0},
        {"ip6 atomic fragment", eth(0x86dd, ip6_frag_atomic), 0, 0x0041, 14, -1, 54, 20, 0},
        {"ip6 udp padded", pad_to(eth(0x86dd, ip6(17, udp_4)), 70), 0, 0x0341, 14, 54, 62, 4, 4},
        {"bare ip4 icmp", ip4(1, icmp_echo), 0x0800, 0x0220, 0, 20, 24, 4, 0},
        {"bare ip6 udp", ip6(17, udp_4), 0x86dd, 0x0340, 0, 40, 48, 4, 0},
        {"bare ip4 too short", frame(19), 0x0800, NETHDR_error},
    };
}

class frame_parse : public testing::TestWithParam<frame_case> {};

TEST_P(frame_parse, fills_the_descriptor)
{
    const frame_case& c = GetParam();
    parsed p(c.bytes, c.ether_type);
    ASSERT_EQ(p.ok ? p.h.mask : NETHDR_error, c.mask) << std::hex << p.h.mask;
    EXPECT_EQ(p.ok, c.mask != NETHDR_error);
    if (!p.ok)
        return;
    EXPECT_EQ(p.off(p.h.l2), c.ether_type ? -1 : 0);
    EXPECT_EQ(p.off(p.h.l3), c.l3);
    EXPECT_EQ(p.off(p.h.l4), c.l4);
    EXPECT_EQ(p.off(p.h.data.p), c.data);
    if (c.data >= 0) {
        EXPECT_EQ(p.h.data.e - p.h.data.p, c.data_len);
    }
    EXPECT_EQ(p.h.rest.e, p.base + p.size);
    EXPECT_EQ(p.h.rest.e - p.h.rest.p, c.rest_len);
    EXPECT_EQ(p.h.org.p, p.base);
}

INSTANTIATE_TEST_SUITE_P(cases, frame_parse, testing::ValuesIn(frame_cases()),
                         [](const testing::TestParamInfo<frame_case>& i) {
                             std::string n;
                             for (const char* c = i.param.name; *c; ++c)
                                 n += isalnum(uint8_t(*c)) ? *c : '_';
                             return n;
                         });

TEST(frame_parse_fields, ip6_extension_and_upper_positions)
{
    parsed p(eth(0x86dd, ip6(0, cat({hop_by_hop, icmp_echo}))));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.off(p.h.ext), 14 + 40);
    EXPECT_EQ(p.off(p.h.upper), 14 + 48);
    EXPECT_EQ(p.off(p.h.l4_end), 14 + 52);

    parsed later(eth(0x86dd, ip6(44, cat({hex("11 00 00 08 00 00 00 07"), filler(16)}))));
    ASSERT_TRUE(later.ok);
    EXPECT_EQ(later.off(later.h.upper), 14 + 48);
    EXPECT_EQ(later.h.l4, nullptr);

    parsed atomic(eth(0x86dd, ip6(44, cat({hex("11 00 00 00 00 00 00 07"), filler(8)}))));
    ASSERT_TRUE(atomic.ok);
    EXPECT_EQ(atomic.off(atomic.h.upper), 14 + 40);
}

TEST(frame_parse_fields, writes_only_what_it_finds)
{
    // A caller may preset fields; the parse of a bare packet leaves the link
    // layer alone and a failed parse keeps what it wrote.
    frame f = ip4(17, udp(1, 2, filler(3)));
    uint8_t marker = 0;
    nethdr h;
    h.l2 = &marker;
    h.head = &marker;
    netbuf b{f.data(), f.data() + f.size()};
    ASSERT_TRUE(netlib_parse_frame(&b, &h, 0x0800));
    EXPECT_EQ(h.l2, &marker);
    EXPECT_EQ(h.head, &marker);

    frame bad = eth(0x0800, ip4(17, udp(1, 2, filler(3))));
    bad[14 + 20 + 5] = 99;
    nethdr hb;
    netbuf bb{bad.data(), bad.data() + bad.size()};
    EXPECT_FALSE(netlib_parse_frame(&bb, &hb, 0));
    EXPECT_EQ(hb.mask, NETHDR_eth2 | NETHDR_ip4 | NETHDR_udp | NETHDR_error);
    EXPECT_EQ(hb.l4, bad.data() + 34);
}

// Every prefix of a valid frame either fails or stays inside its bytes; the
// exact-size copies let AddressSanitizer catch a read past the end.
TEST(frame_parse_fields, truncated_frames_stay_inside_the_buffer)
{
    for (const frame_case& c : frame_cases()) {
        for (size_t n = 0; n <= c.bytes.size(); ++n) {
            parsed p(frame(c.bytes.begin(), c.bytes.begin() + long(n)), c.ether_type);
            if (!p.ok)
                continue;
            const uint8_t* end = p.base + p.size;
            for (const uint8_t* q : {p.h.l2, p.h.l2_end, p.h.l3, p.h.l3_end, p.h.l4, p.h.l4_end,
                                     p.h.ext, p.h.upper, p.h.data.p, p.h.data.e, p.h.rest.p}) {
                if (q) {
                    EXPECT_TRUE(q >= p.base && q <= end) << c.name << " at " << n;
                }
            }
        }
    }
}

TEST(frame_parse_fields, missing_arguments_assert)
{
    nethdr h;
    netbuf b;
    EXPECT_FALSE(netlib_parse_frame(nullptr, &h, 0));
    EXPECT_FALSE(netlib_parse_frame(&b, nullptr, 0));
    EXPECT_EQ(netbuf_len(nullptr), 0u);
}

} // namespace
