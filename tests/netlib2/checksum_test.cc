#include "netlib2/checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/log_capture.h"
#include "frames.h"

namespace {

// The obvious RFC 1071 sum, one 16-bit word at a time in memory order.
uint16_t slow_checksum(const uint8_t* p, size_t len)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2) {
        uint16_t w;
        memcpy(&w, p + i, 2);
        sum += w;
    }
    if (len % 2) {
        uint8_t last[2] = {p[len - 1], 0};
        uint16_t w;
        memcpy(&w, last, 2);
        sum += w;
    }
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

uint16_t field(const uint8_t* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

TEST(checksum, ip4_header)
{
    frame h = hex("45 00 00 73 00 00 40 00 40 11 b8 61 c0 a8 00 01 c0 a8 00 c7");
    EXPECT_EQ(netlib_checksum(h.data(), h.size()), 0);
    h[10] = h[11] = 0;
    uint16_t sum = netlib_checksum(h.data(), h.size());
    memcpy(&h[10], &sum, 2);
    EXPECT_EQ(h[10], 0xb8);
    EXPECT_EQ(h[11], 0x61);
}

TEST(checksum, matches_the_obvious_sum_at_any_length_and_alignment)
{
    std::mt19937 rng(1071);
    frame buf(2100);
    for (int round = 0; round < 2000; ++round) {
        for (uint8_t& b : buf)
            b = uint8_t(rng());
        size_t at = rng() % 8, len = rng() % 2000;
        if (round % 10 == 0) // runs of 0xff push every carry
            memset(&buf[at], 0xff, len);
        ASSERT_EQ(netlib_checksum(&buf[at], len), slow_checksum(&buf[at], len)) << len;
        // Summing in pieces at even cuts gives the same.
        size_t cut = (rng() % (len + 1)) & ~size_t(1);
        uint32_t s = netlib_sum_add(&buf[at], cut, 0);
        s = netlib_sum_add(&buf[at + cut], len - cut, s);
        ASSERT_EQ(uint16_t(~netlib_sum_fold(s)), slow_checksum(&buf[at], len));
    }
}

// A UDP datagram in IPv4 whose checksum covers the pseudo-header; the region
// that netlib_fix_checksums sees starts at the UDP header.
struct udp_packet {
    frame bytes;
    uint16_t pseudo; // folded sum of the pseudo-header
    uint8_t* check() { return &bytes[20 + 6]; }
    uint8_t* region() { return &bytes[20]; }
    size_t region_len() const { return bytes.size() - 20; }

    uint16_t recompute()
    {
        uint8_t saved[2] = {check()[0], check()[1]};
        check()[0] = check()[1] = 0;
        uint16_t sum = uint16_t(~netlib_sum_fold(netlib_sum_add(region(), region_len(), pseudo)));
        memcpy(check(), saved, 2);
        return sum;
    }
};

udp_packet make_udp(size_t payload, std::mt19937& rng)
{
    frame data(payload);
    for (uint8_t& b : data)
        b = uint8_t(rng());
    udp_packet u{ip4(17, udp(1234, 53, data)), 0};
    frame pseudo = cat({frame(&u.bytes[12], &u.bytes[20]), hex("00 11 00 00")});
    pseudo[10] = uint8_t(u.region_len() >> 8);
    pseudo[11] = uint8_t(u.region_len());
    u.pseudo = netlib_sum_fold(netlib_sum_add(pseudo.data(), pseudo.size(), 0));
    uint16_t sum = u.recompute();
    memcpy(u.check(), &sum, 2);
    return u;
}

TEST(fix_checksums, matches_a_full_recompute)
{
    std::mt19937 rng(1624);
    for (int round = 0; round < 2000; ++round) {
        udp_packet u = make_udp(1 + rng() % 60, rng);
        frame copy = u.bytes;
        // Change a run after the checksum field, at any (odd too) offset.
        size_t from = 8 + rng() % (u.region_len() - 8);
        size_t len = 1 + rng() % (u.region_len() - from);
        for (size_t i = 0; i < len; ++i)
            u.region()[from + i] = uint8_t(rng());
        uint16_t expect = u.recompute();
        netlib_fix_checksums(u.check(), copy.data(), u.bytes.data(), int(u.bytes.size()), u.region(),
                             u.region() + from, int(len));
        ASSERT_EQ(field(u.check()), expect) << "round " << round;
    }
}

TEST(fix_checksums, one_byte_at_an_odd_offset_and_an_address)
{
    std::mt19937 rng(7);
    udp_packet u = make_udp(9, rng);
    frame copy = u.bytes;
    u.region()[13] ^= 0x5a; // odd offset in the region, last byte padded
    netlib_fix_checksums(u.check(), copy.data(), u.bytes.data(), int(u.bytes.size()), u.region(),
                         u.region() + 13, 1);
    EXPECT_EQ(field(u.check()), u.recompute());

    // An address rewrite in the IPv4 header fixes the header checksum.
    frame ip = copy;
    frame before = ip;
    memcpy(&ip[16], "\x0a\x01\x02\x03", 4);
    netlib_fix_checksums(&ip[10], before.data(), ip.data(), int(ip.size()), ip.data(), &ip[16], 4);
    EXPECT_EQ(netlib_checksum(ip.data(), 20), 0);
}

TEST(fix_checksums, bad_bounds_assert_and_leave_the_field)
{
    std::mt19937 rng(3);
    udp_packet u = make_udp(12, rng);
    // Spare bytes around the buffer, so that pointers outside it are valid.
    frame big = cat({frame(4), u.bytes, frame(4)});
    frame copy = u.bytes;
    uint8_t* raw = big.data() + 4;
    int size = int(u.bytes.size());
    uint8_t* hdr = raw + 20;
    uint8_t* check = hdr + 6;
    struct {
        const char* assertion;
        uint8_t* check;
        const uint8_t* hdr;
        const uint8_t* start;
        int len;
    } rows[] = {
        {"(u8*)check >= hdr", hdr - 2, hdr, hdr + 8, 2},
        {"(u8*)check - raw <= size - 2", raw + size - 1, raw, raw + 8, 2},
        {"hdr >= raw", raw + 6, raw - 2, raw + 8, 2},
        {"start >= hdr", check, hdr, hdr - 1, 2},
        {"len > 0", check, hdr, hdr + 8, 0},
        {"start + len <= raw + size", check, hdr, raw + size - 2, 3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.assertion);
        uint8_t before[2] = {r.check[0], r.check[1]};
        log_capture logs;
        netlib_fix_checksums(r.check, copy.data(), raw, size, r.hdr, r.start, r.len);
        EXPECT_TRUE(logs.contains(std::string("assert ") + r.assertion));
        EXPECT_EQ(r.check[0], before[0]);
        EXPECT_EQ(r.check[1], before[1]);
    }
}

TEST(checksum, udp_over_ip6_sums_the_pseudo_header_and_never_gives_zero)
{
    const frame src = hex("fd 54 61 72 6e 65 6c 6c 00 00 00 00 05 01 02 03");
    const frame dst = hex("ff 02 00 00 00 00 00 00 00 00 00 00 00 00 00 fb");
    // An odd length, and a stored checksum that must not count.
    frame dgram = udp(5353, 5353, hex("00 00 84 00 00 00 00 01 00 00 00 00 01"));
    dgram[6] = 0xde;
    dgram[7] = 0xad;
    frame pseudo = cat({src, dst, hex("00 00 00 15 00 00 00 11"), dgram});
    pseudo[40 + 6] = pseudo[40 + 7] = 0;
    uint16_t want = slow_checksum(pseudo.data(), pseudo.size());
    ASSERT_NE(want, 0);
    EXPECT_EQ(netlib_udp6_checksum(src.data(), dst.data(), dgram.data(), dgram.size()), want);

    // A payload word chosen so the sum comes out all ones: the field then
    // carries 0xFFFF, never the "no checksum" 0 that IPv6 forbids.
    frame zero = udp(5353, 5353, hex("00 00"));
    uint16_t first = netlib_udp6_checksum(src.data(), dst.data(), zero.data(), zero.size());
    memcpy(zero.data() + 8, &first, 2);
    EXPECT_EQ(netlib_udp6_checksum(src.data(), dst.data(), zero.data(), zero.size()), 0xFFFF);
}

TEST(checksum, running_sum_with_the_top_bit_asserts)
{
    log_capture logs;
    uint8_t zero[2] = {};
    netlib_sum_add(zero, 2, 0x80000000u);
    EXPECT_TRUE(logs.contains("assert !(x & 0x80000000)"));
}

} // namespace
