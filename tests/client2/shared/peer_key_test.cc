/*
 * Pins the byte layout of a peer key with one known key, reads it back, and checks that another
 * leading byte is refused.
 */
#include "client2/shared/peer_key.h"

#include "support/hex.h"

#include <gtest/gtest.h>

TEST(peer_key, wire_form_and_a_bad_key_version)
{
    peer_key k;
    bn_from_bytes(k.key.n, "\xC0\x01", 2);
    bn_from_bytes(k.key.e, "\x01\x00\x01", 3);
    k.stamp = 0x5F000000;
    k.trust = 2;
    k.trust_time = 0x5F000001;
    bytes out;
    peer_key_write(out, k);
    // Each number follows its byte count: 02 before C0 01, 03 before 01 00 01.
    EXPECT_EQ(to_hex(out), "00 02 C0 01 03 01 00 01 5F 00 00 00 02 5F 00 00 01");
    peer_key back;
    parser p(out);
    peer_key_read(p, back);
    EXPECT_TRUE(p.at_end());
    EXPECT_TRUE(back.key.n == k.key.n && back.key.e == k.key.e);
    EXPECT_EQ(back.stamp, k.stamp);
    EXPECT_EQ(back.trust, 2);
    EXPECT_EQ(back.trust_time, k.trust_time);

    out[0] = 1;
    parser q(out);
    EXPECT_THROW(peer_key_read(q, back), parser::err);
}
