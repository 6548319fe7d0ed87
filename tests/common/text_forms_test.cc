/*
 * Checks the conversions between values and text for IPv4 addresses, socket addresses, client ids,
 * GUIDs and four-part versions. The parsers return false on bad text, and the tests preset the
 * output to see that a refusal leaves it alone.
 */
#include "common/text_forms.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

TEST(text_forms, ip4_round_trip_and_refusals)
{
    uint32_t a = 0;
    ASSERT_TRUE(ip4_from_text("10.0.0.1", a));
    EXPECT_EQ(a, (10u << 24) + 1);
    EXPECT_EQ(ip4_to_text(a), "10.0.0.1");
    EXPECT_EQ(ip4_to_text(0xFFFFFFFF), "255.255.255.255");
    EXPECT_EQ(ip4_to_text(0), "0.0.0.0");

    // 4294967296 is 2^32 and would wrap to an acceptable 0 in 32 bits.
    const char* bad[] = {"10.0.0.256", "10.0.0.1 ", "10.0.0", "10.0.0.1.2", "", "a.b.c.d",
                         "10..0.1", "10.0.0.4294967296", "10.0.0.-1", "10.0.0.1x"};
    for (const char* t : bad) {
        uint32_t out = 0x01020304;
        EXPECT_FALSE(ip4_from_text(t, out)) << t;
        EXPECT_EQ(out, 0x01020304u) << t;
    }
}

TEST(text_forms, sockaddr_and_client_id)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(0xC0A80101);
    sa.sin_port = htons(443);
    EXPECT_EQ(sockaddr_to_text(sa), "192.168.1.1:443");

    // Nine digits, zero-padded, in groups of three.
    EXPECT_EQ(client_id_to_text(123045006), "123-045-006");
    EXPECT_EQ(client_id_to_text(5), "000-000-005");
    EXPECT_EQ(client_id_to_text(999999999), "999-999-999");
}

TEST(text_forms, guid_in_windows_memory_order)
{
    // The first three fields lie low byte first, so 33 22 11 00 reads 00112233; the last eight
    // bytes are in text order. Hex comes out in upper case and is read in either.
    const std::string g("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16);
    std::string text;
    ASSERT_TRUE(guid_to_text(g, text));
    EXPECT_EQ(text, "00112233-4455-6677-8899-AABBCCDDEEFF");
    std::string back;
    ASSERT_TRUE(guid_from_text("00112233-4455-6677-8899-aabbccddeeff", back));
    EXPECT_EQ(back, g);

    std::string keep = "unchanged";
    EXPECT_FALSE(guid_to_text(g.substr(1), keep));
    const char* bad[] = {"{00112233-4455-6677-8899-AABBCCDDEEFF}", "00112233-4455-6677-8899-AABBCCDDEEF",
                         "00112233+4455-6677-8899-AABBCCDDEEFF", "0011223G-4455-6677-8899-AABBCCDDEEFF",
                         "00112233-4455-6677-8899- ABBCCDDEEFF"};
    for (const char* t : bad) {
        EXPECT_FALSE(guid_from_text(t, keep)) << t;
        EXPECT_EQ(keep, "unchanged");
    }
}

TEST(text_forms, version4_forms_in_order)
{
    // A missing fourth number becomes 0, and text after four dotted numbers, such as -beta, is
    // ignored. Dots and commas both separate, but not mixed: 1,2.3 is refused below.
    struct row {
        const char* text;
        uint32_t v[4];
    } rows[] = {
        {"2.3.1.0", {2, 3, 1, 0}},
        {"2,0,1", {2, 0, 1, 0}},
        {"1.2.3.4-beta", {1, 2, 3, 4}},
        {"7,8,9,10", {7, 8, 9, 10}},
        {"4.5.6", {4, 5, 6, 0}},
    };
    for (auto& r : rows) {
        uint32_t v[4] = {9, 9, 9, 9};
        ASSERT_TRUE(version4_parse(r.text, v)) << r.text;
        EXPECT_EQ(std::vector<uint32_t>(v, v + 4), std::vector<uint32_t>(r.v, r.v + 4)) << r.text;
    }
    for (const char* t : {"beta", "", "1.2", "1,2.3"}) {
        uint32_t v[4] = {9, 9, 9, 9};
        EXPECT_FALSE(version4_parse(t, v)) << t;
        EXPECT_EQ(v[0], 9u);
    }
}
