/*
 * Checks the byte form of shared_network in both directions and that the reader refuses a set with
 * a repeated entry.
 */
#include "client2/shared/shared_network.h"

#include "support/hex.h"

#include <gtest/gtest.h>

TEST(shared_network, wire_form_has_the_revision_before_the_notice_and_sorted_sets)
{
    shared_network r;
    r.id = "n1";
    r.name = "N";
    r.owner = "o";
    r.capacity = 256;
    r.welcome = "w";
    r.notice = "hi";
    r.notice_rev = 3;
    r.perm = 0x18;
    r.bits = 2;
    r.mshp = 1;
    r.banned.insert("zed");
    r.banned.insert("Zed"); // byte order: upper case first
    r.join_requests.insert("j");
    r.extra = 4;
    r.online = 1;
    r.try_online = 1;
    r.unread = 5;
    r.vpn_domain = "Tarnell";
    r.owner_email = "o@x";
    bytes out;
    shared_network_write(out, r);
    // A set is a count followed by its strings in order: 02, 03 Zed, 03 zed. The revision 00000003
    // stands between the welcome text and the notice, and capacity 256 is 00000100.
    EXPECT_EQ(to_hex(out), to_hex(hex_bytes("02") + "n1" + hex_bytes("01") + "N" + hex_bytes("01") + "o"
                                  + hex_bytes("00000100 01") + "w" + hex_bytes("00000003 02") + "hi"
                                  + hex_bytes("00000018 00000002 00000001 02 03") + "Zed" + hex_bytes("03")
                                  + "zed" + hex_bytes("01 01") + "j" + hex_bytes("00000004 01 01 00000005 07")
                                  + "Tarnell" + hex_bytes("03") + "o@x"));
    shared_network back;
    parser p(out);
    shared_network_read(p, back);
    EXPECT_TRUE(p.at_end());
    EXPECT_EQ(back, r);
}

TEST(shared_network, a_banned_id_listed_twice_is_malformed)
{
    shared_network r;
    r.banned = {"a"};
    bytes out;
    shared_network_write(out, r);
    // Finds the banned set, count 1 and then "a" with its length 1, and turns it into count 2 with
    // "a" twice. A std::set would quietly drop the repeat, so the reader has to notice it itself.
    size_t at = out.find(hex_bytes("01 01") + "a");
    out.replace(at, 3, hex_bytes("02 01") + "a" + hex_bytes("01") + "a");
    parser p(out);
    EXPECT_THROW(shared_network_read(p, r), parser::err);
}
