/*
 * Checks the byte form of shared_peer_cfg in version 2, the reading of the shorter version 1, and
 * what a failed read leaves behind, with the default record as the common fixture.
 */
#include "client2/shared/shared_peer_cfg.h"

#include "support/hex.h"

#include <gtest/gtest.h>

namespace {

// The default record in version 2 of the form.
const std::string defaults_v2 = hex_bytes("02 00000000 01 00 0000000D 00000000"
                                          " 00003A98 00003A98 000493E0 01 01 00000007")
                                + hex_bytes("07") + "Tarnell" + hex_bytes("00 01 00000000 00000000");

} // namespace

TEST(shared_peer_cfg, defaults_write_the_fixture)
{
    bytes out;
    shared_peer_cfg_write(out, shared_peer_cfg());
    EXPECT_EQ(to_hex(out), to_hex(defaults_v2));
}

TEST(shared_peer_cfg, every_member_has_its_place)
{
    shared_peer_cfg r;
    r.mask = 0x80C;
    r.auth_type = 0x102; // only the low byte travels
    r.auth_pass = "pw";
    r.sa_options = 5;
    r.sa_mask = 3;
    r.ka_tcp_link = 1;
    r.ka_udp_link = 2;
    r.ka_srv_link = 3;
    r.link_rtt = false;
    r.link_loss = true;
    r.block_mask = 0xAABBCCDD;
    r.domain = "";
    r.log_traffic = 9;
    r.addr_type = 2;
    r.vpn_addr = 0x0A000001;
    r.alias_addr = 0x0A000002;
    bytes out;
    shared_peer_cfg_write(out, r);
    // The byte after the mask is 0x102 cut to 02; the next 02 is the length of "pw". The empty
    // domain is the single 00 before 09.
    EXPECT_EQ(to_hex(out), to_hex(hex_bytes("02 0000080C 02 02") + "pw"
                                  + hex_bytes("00000005 00000003 00000001 00000002 00000003 00 01 AABBCCDD"
                                              " 00 09 02 0A000001 0A000002")));
    shared_peer_cfg back;
    parser p(out);
    shared_peer_cfg_read(p, back);
    EXPECT_TRUE(p.at_end());
    // The high byte was lost on the way, so the expected record has to drop it too before the
    // comparison.
    r.auth_type = 2;
    EXPECT_EQ(back, r);
}

TEST(shared_peer_cfg, version1_has_no_alias_address)
{
    // Version 1 ends four bytes sooner, without the alias address. The reader must set that member
    // to 0 rather than keep the 77 given below.
    bytes v1 = defaults_v2.substr(0, defaults_v2.size() - 4);
    v1[0] = 1;
    shared_peer_cfg r;
    r.alias_addr = 77;
    parser p(v1);
    shared_peer_cfg_read(p, r);
    EXPECT_TRUE(p.at_end());
    EXPECT_EQ(r, shared_peer_cfg());
}

TEST(shared_peer_cfg, short_input_throws_and_keeps_what_was_read)
{
    // Leaves three of the four alias address bytes, so the read fails in the very last member.
    bytes cut = defaults_v2.substr(0, defaults_v2.size() - 1);
    shared_peer_cfg r;
    r.domain = "x";
    parser p(cut);
    EXPECT_THROW(shared_peer_cfg_read(p, r), parser::err);
    // Members are stored as they are read: after a throw the record is a mix of new and old
    // values, not the one passed in.
    EXPECT_EQ(r.domain, "Tarnell");
}
