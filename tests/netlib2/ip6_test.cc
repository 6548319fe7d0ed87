#include "netlib2/ip6.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <random>

#include "netlib2/mac.h"
#include "support/log_capture.h"
#include "frames.h"

namespace {

std::string format(const frame& addr)
{
    char buf[64];
    const char* s = ip6_format(addr.data(), buf, sizeof buf);
    return s ? s : "(null)";
}

TEST(ip6_format, text_forms)
{
    struct {
        const char* addr;
        const char* text;
    } rows[] = {
        {"00000000000000000000000000000000", "::"},
        {"20010db8000000000001000000000001", "2001:db8::1:0:0:1"}, // first of two equal runs
        {"20010db8000000010000000000000001", "2001:db8:0:1::1"},   // the longer run wins
        {"20010db80000000100010001000100ff", "2001:db8:0:1:1:1:1:ff"}, // a single zero stays
        {"00000000000000000000000000000001", "::1"},
        {"00010000000000000000000000000000", "1::"},
        {"fe800000000000000000000000010002", "fe80::1:2"},
        {"ABCD0DB8000000000000FFFF01020304", "abcd:db8::ffff:102:304"},
        {"00000000000000000000ffff01020304", "::ffff:102:304"}, // never a dotted tail
    };
    for (const auto& r : rows)
        EXPECT_EQ(format(hex(r.addr)), r.text) << r.addr;

    char small[63];
    EXPECT_EQ(ip6_format(hex(rows[0].addr).data(), small, sizeof small), nullptr);
}

// ip6_to_text is the system's conversion; outside the forms with an IPv4
// tail it must agree with ip6_format, its fallback.
TEST(ip6_format, agrees_with_the_system_conversion)
{
    std::mt19937 rng(5952);
    for (int round = 0; round < 5000; ++round) {
        frame a(16);
        for (int g = 0; g < 8; ++g) {
            uint16_t v = rng() % 3 ? 0 : uint16_t(rng() % 3 ? rng() : rng() % 16);
            a[2 * g] = uint8_t(v >> 8);
            a[2 * g + 1] = uint8_t(v);
        }
        bool v4_tail = std::all_of(a.begin(), a.begin() + 10, [](uint8_t b) { return b == 0; });
        if (v4_tail)
            continue;
        ASSERT_EQ(ip6_to_text(a.data()), format(a));
    }
    EXPECT_EQ(ip6_to_text(hex("fd54 6172 6e65 6c6c 0000 0000 0102 0304").data()), "fd54:6172:6e65:6c6c::102:304");
}

TEST(ip6_prefix, apply_and_text)
{
    const frame addr = hex("fd54 6172 6e65 6c6c 0000 0000 0102 0304");
    ip6_prefix p;
    ip6_apply_prefix(addr.data(), 12, &p);
    EXPECT_EQ(p.len, 12);
    EXPECT_EQ(frame(p.addr, p.addr + 16), hex("fd50 0000 0000 0000 0000 0000 0000 0000"));
    ip6_apply_prefix(addr.data(), 96, &p);
    EXPECT_EQ(ip6_prefix_to_text(p), "fd54:6172:6e65:6c6c::/96");
    ip6_apply_prefix(addr.data(), 128, &p);
    EXPECT_EQ(frame(p.addr, p.addr + 16), addr);
    ip6_apply_prefix(addr.data(), 0, &p);
    EXPECT_EQ(ip6_prefix_to_text(p), "::/0");

    log_capture logs;
    ip6_apply_prefix(addr.data(), 129, &p);
    EXPECT_TRUE(logs.contains("assert prefixlen <= 128"));
    EXPECT_EQ(p.len, 0);
}

TEST(mac_to_text, lower_case_with_colons)
{
    EXPECT_EQ(mac_to_text(hex("02 00 5E 10 00 0a").data()), "02:00:5e:10:00:0a");
}

} // namespace
