/*
 * Checks the one-line text form of a VPN domain in both directions. A full line is parsed field by
 * field and formatted again, a filled structure goes out and back, and broken lines must be
 * refused with the caller's name and structure unchanged.
 */
#include "client2/engine/store/vpn_domain_line.h"

#include <gtest/gtest.h>

TEST(vpn_domain_line, fields_land_where_the_line_puts_them)
{
    std::string name;
    vpn_domain_cfg d;
    ASSERT_TRUE(vpn_domain_line_parse("home\\, lab, 1 [0 1 1 0] [3 10.1.0.0 255.255.0.0] [3 1 7] [a \\[b\\]] [0]",
                                      name, d));
    EXPECT_EQ(name, "home, lab");
    EXPECT_TRUE(d.deferred);
    EXPECT_FALSE(d.enabled);
    EXPECT_TRUE(d.l2);
    EXPECT_TRUE(d.roaming);
    EXPECT_FALSE(d.gateway);
    EXPECT_EQ(d.addr_type, 3);
    EXPECT_EQ(d.ip4, 0x0a010000u);
    EXPECT_EQ(d.mask, 0xffff0000u);
    // o1 = opts[0] + 2 opts[2], o2 = opts[1] + 2 opts[3], o3 = opts[4]
    EXPECT_EQ((std::array<bool, 5>{d.local_fwd4, d.remote_fwd4, d.local_fwd6, d.remote_fwd6, d.reserved}),
              (std::array<bool, 5>{true, true, true, false, true}));
    EXPECT_EQ(d.note, "a [b]");
    EXPECT_FALSE(d.lan_dhcp);

    // The third option number went in as 7 but comes out as 1, because only its lowest bit is
    // kept, in a bool; a parsed line is therefore not always reproduced exactly.
    EXPECT_EQ(vpn_domain_line_format(name, d),
              "home\\, lab, 1 [0 1 1 0] [3 10.1.0.0 255.255.0.0] [3 1 1] [a \\[b\\]] [0]");
}

TEST(vpn_domain_line, round_trip_keeps_the_line_fields_only)
{
    vpn_domain_cfg d;
    d.enabled = true;
    d.addr_type = 2;
    // With local_fwd4 left off, the option numbers become 0 + 2 = 2, 1 + 2 = 3 and 0.
    d.remote_fwd4 = d.local_fwd6 = d.remote_fwd6 = true;
    // An unescaped bracket would end the note early when the line is read back.
    d.note = "tab\there, and ]";
    d.ip4 = 0xc0a80100;
    d.mask = 0xffffff00;
    d.start_ip = 5; // not carried by the line
    d.prefix = 9;
    std::string name;
    vpn_domain_cfg back;
    ASSERT_TRUE(vpn_domain_line_parse(vpn_domain_line_format("n", d), name, back));
    vpn_domain_cfg want = d;
    want.start_ip = 0;
    want.prefix = 0;
    EXPECT_EQ(back, want);
}

TEST(vpn_domain_line, malformed_lines_change_nothing)
{
    std::string name;
    vpn_domain_cfg d;
    // This line is valid, and the bad ones from the third on each differ from it in one place, so
    // the noted fault alone causes the refusal.
    ASSERT_TRUE(vpn_domain_line_parse("n, 0 [0 1 0 0] [1 0.0.0.0 0.0.0.0] [0 0 0] [] [1]", name, d));

    const char* bad[] = {
        "",
        "no comma at all",
        ", 0 [0 1 0 0] [1 0.0.0.0 0.0.0.0] [0 0 0] [] [1]",          // empty name
        "n, x [0 1 0 0] [1 0.0.0.0 0.0.0.0] [0 0 0] [] [1]",         // a number missing
        "n, 0 [0 1 0] [1 0.0.0.0 0.0.0.0] [0 0 0] [] [1]",           // three flags of four
        "n, 0 [0 1 0 0] [1 0.0.0.300 0.0.0.0] [0 0 0] [] [1]",       // bad address
        "n, 0 [0 1 0 0] [1 0.0.0.0] [0 0 0] [] [1]",                 // no mask
        "n, 0 [0 1 0 0] [1 0.0.0.0 0.0.0.0] [0 0] [] [1]",           // two option numbers
        "n, 0 [0 1 0 0] [1 0.0.0.0 0.0.0.0] [0 0 0] [text [1]",      // text not closed
        "n, 0 [0 1 0 0] [1 0.0.0.0 0.0.0.0] [0 0 0] []",             // no dhcp
        "n, 0 [0 1 0 0] [1 0.0.0.0 0.0.0.0] [0 0 0] [] [99999999999]", // number too large
    };
    for (const char* line : bad) {
        name = "kept";
        // Set again for each line, so one case cannot hide another. The last two lines fail only
        // after their empty note has been read, so "kept" shows that nothing is handed over before
        // the whole line parses.
        d.note = "kept";
        EXPECT_FALSE(vpn_domain_line_parse(line, name, d)) << line;
        EXPECT_EQ(name, "kept") << line;
        EXPECT_EQ(d.note, "kept") << line;
    }
}
