#include "client2/shared/shared_peer.h"

#include "support/hex.h"

#include <gtest/gtest.h>

TEST(shared_peer, wire_form_puts_last_protocol_after_the_versions)
{
    shared_peer r;
    r.id = "123045006";
    r.nickname = "bob";
    r.status_bits = 0x4000;
    r.bits = 0x10;
    r.status = "s";
    r.vpn_domain = "Tarnell";
    r.assigned_ip4 = 0x07000001;
    r.vip4_addr = 0x0A000001;
    r.vip6_addr.fill(0xEE);
    r.extra = 1;
    r.rvpn_valid = 2;
    r.rvpn_l2 = 3;
    r.rvpn_ip4 = 4;
    r.rvpn_addr_type = 5;
    r.rvpn_seen_ip4 = 6;
    r.unread = 7;
    r.tail_flag = 8;
    r.test_versions = {3, 1, 0x0102};
    r.last_proto = 9;
    bytes out;
    shared_peer_write(out, r);
    EXPECT_EQ(to_hex(out), to_hex(hex_bytes("09") + "123045006" + hex_bytes("03") + "bob"
                                  + hex_bytes("00004000 00000010 01") + "s" + hex_bytes("07") + "Tarnell"
                                  + hex_bytes("07000001 0A000001 EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE 01 02 03 00000004 05"
                                              " 00000006 00000007 08 03 0001 0003 0102 00000009")));
    shared_peer back;
    parser p(out);
    shared_peer_read(p, back);
    EXPECT_TRUE(p.at_end());
    EXPECT_EQ(back, r);
}

TEST(shared_peer, defaults_and_malformed_version_sets)
{
    bytes out;
    shared_peer_write(out, shared_peer());
    EXPECT_EQ(to_hex(out), to_hex(hex_bytes("00 00 00000000 00000000 00 00 00000000 00000000"
                                            " 00000000000000000000000000000000 00 00 00 00000000 01"
                                            " 00000000 00000000 00 00 00000000")));
    // The same version twice, and a set cut short.
    bytes dup = out.substr(0, out.size() - 5) + hex_bytes("02 0001 0001 00000000");
    bytes cut = out.substr(0, out.size() - 5) + hex_bytes("02 0001");
    for (const bytes& bad : {dup, cut}) {
        shared_peer r;
        parser p(bad);
        EXPECT_THROW(shared_peer_read(p, r), parser::err);
    }
}
