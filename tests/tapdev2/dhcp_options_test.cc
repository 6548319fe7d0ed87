// The option block that the adapter's DHCP answers carry.

#include "tapdev2/dhcp_options.h"

#include <gtest/gtest.h>

namespace {

// `len` goes in as the room in the buffer and comes back as the length used. A refusal gives an
// empty string, and `ok` tells why it is empty.
std::string build(const tap_conf& c, uint32_t cap = 1600, bool* ok = nullptr)
{
    uint8_t buf[1600];
    uint32_t len = cap;
    bool r = tap_build_dhcp_options(c, buf, len);
    if (ok)
        *ok = r;
    return r ? std::string(reinterpret_cast<char*>(buf), len) : std::string();
}

} // namespace

TEST(dhcp_options, every_option_in_order_and_back)
{
    tap_conf c;
    c.opts_flag = 7;
    c.domain = "vpn.example";
    c.dns = {0x0A000001, 0x0A000002};
    c.nbt_type = 8;
    c.nbt_ns = {0x0A000003};
    std::string b = build(c);
    // Lengths are spelled out because the blocks hold zero bytes: 14 is the lead byte, code,
    // length and 11 letters.
    const std::string want = std::string("\x01\x0f\x0bvpn.example", 14) + std::string("\x06\x08\x0a\0\0\x01\x0a\0\0\x02", 10)
        + std::string("\x2e\x01\x08", 3) + std::string("\x2c\x04\x0a\0\0\x03", 6);
    EXPECT_EQ(b, want);
    dhcp_option_values v;
    ASSERT_TRUE(tap_parse_dhcp_options(b, v));
    EXPECT_TRUE(v.has_domain);
    EXPECT_EQ(v.domain, "vpn.example");
    EXPECT_EQ(v.dns, c.dns);
    EXPECT_EQ(v.nbt_type, 8);
    EXPECT_EQ(v.nbt_ns, c.nbt_ns);
    // Nothing to say: the lead byte alone.
    EXPECT_EQ(build(tap_conf{}), std::string("\x01", 1));
}

TEST(dhcp_options, limits)
{
    tap_conf c;
    c.domain = std::string(255, 'd');
    // One lead byte, two of header and 255 of text; 257 bytes of room is one too few.
    EXPECT_EQ(build(c).size(), 258u);
    bool ok = true;
    build(c, 257, &ok); // the caller's buffer is too small
    EXPECT_FALSE(ok);
    c.domain = std::string(256, 'd');
    build(c, 1600, &ok);
    EXPECT_FALSE(ok);
    tap_conf many;
    // 300 addresses take 1200 bytes, which fit the buffer but not a one-byte length; 63 take 252,
    // the most that do.
    many.dns.assign(300, 0x0A000001);
    build(many, 1600, &ok);
    EXPECT_FALSE(ok);
    many.dns.assign(63, 0x0A000001);
    EXPECT_EQ(build(many).size(), 1u + 2 + 252);

    dhcp_option_values v;
    // The option claims eight bytes and two follow.
    EXPECT_FALSE(tap_parse_dhcp_options(std::string("\x01\x06\x08\x0a\0", 5), v)); // runs past its end
    EXPECT_TRUE(tap_parse_dhcp_options("", v));
}
