/*
 * Checks how msg_crypto_v4 frames, numbers, encrypts and authenticates a message in its own
 * buffer, and how it comes by its keys. Two objects given the same material stand for the two
 * ends: protect on one grows the buffer, unprotect on the other verifies it and strips what was
 * added. Keys come either straight from set_keys or from an exchange, where start fills nx and gx,
 * the test copies them into the peer's ny and gy, and derive_keys finishes.
 */
#include "clisrv/msg_crypto_v4.h"

#include <gtest/gtest.h>

#include "clisrv/pkt_protect.h"
#include "crypto/dh.h"
#include "support/log_capture.h"

namespace {

// Repeatable bytes: byte i is seed + 11 * i modulo 256, so two calls give both ends the same keys,
// and a longer result starts with the shorter one.
bytes material(size_t n, uint8_t seed = 3)
{
    bytes km;
    for (size_t i = 0; i < n; i++)
        km.push_back(static_cast<char>(seed + i * 11));
    return km;
}

// protect expects 8 bytes in front of the body, which it fills with the length word (or sid) and
// the packet number.
bytes message(const bytes& body)
{
    return bytes(8, 0) + body;
}

} // namespace

TEST(msg_crypto_v4, one_byte_message_becomes_72_bytes_numbered_from_zero)
{
    msg_crypto_v4 tx, rx;
    ASSERT_TRUE(tx.set_keys(material(64), false));
    ASSERT_TRUE(rx.set_keys(material(64), false));
    for (uint32_t i = 0; i < 3; i++) {
        bytes m = message("\x2A");
        ASSERT_TRUE(tx.protect(m, false));
        // 8 header bytes + one 16-byte block (1 byte and 15 of padding) + 16 of IV + 32 of MAC =
        // 72. The length word leaves itself out, hence 68.
        ASSERT_EQ(m.size(), 72u);
        EXPECT_EQ(pkt_get_u32(m.data()), 68u);
        EXPECT_EQ(pkt_get_u32(m.data() + 4), i);
        ASSERT_TRUE(rx.unprotect(m));
        EXPECT_EQ(m.size(), 9u);  // the header stays in front
        EXPECT_EQ(m[8], '\x2A');
        EXPECT_EQ(rx.rseq, i);
    }
}

TEST(msg_crypto_v4, any_single_flipped_bit_is_refused)
{
    for (bool mac_only : {false, true}) {
        msg_crypto_v4 tx, rx;
        ASSERT_TRUE(tx.set_keys(material(64), mac_only));
        ASSERT_TRUE(rx.set_keys(material(64), mac_only));
        bytes good = message("\x2A");
        ASSERT_TRUE(tx.protect(good, false));
        for (size_t bit = 0; bit < good.size() * 8; bit++) {
            bytes bad = good;
            bad[bit / 8] ^= static_cast<char>(1 << (bit % 8));
            EXPECT_FALSE(rx.unprotect(bad)) << mac_only << " bit " << bit;
        }
        // Some flips hit the packet number; rseq staying 0 shows that a refused packet's number is
        // not taken over.
        EXPECT_EQ(rx.rseq, 0u);
    }
}

TEST(msg_crypto_v4, udp_packets_carry_the_sid)
{
    msg_crypto_v4 tx, rx;
    ASSERT_TRUE(tx.set_keys(material(64), false));
    ASSERT_TRUE(rx.set_keys(material(64), false));
    // Over UDP the first word holds the sid instead of the length. rx is given no sid and still
    // accepts the packet.
    tx.sid = 0x01020304;
    bytes m = message("udp");
    ASSERT_TRUE(tx.protect(m, true));
    EXPECT_EQ(pkt_get_u32(m.data()), 0x01020304u);
    EXPECT_TRUE(rx.unprotect(m));
}

TEST(msg_crypto_v4, keys_need_64_bytes_and_use_only_those)
{
    log_capture logs;
    msg_crypto_v4 c;
    c.start();
    EXPECT_FALSE(c.set_keys(material(63), false));
    EXPECT_FALSE(c.ready());
    // A failed set_keys leaves the values made by start alone.
    EXPECT_EQ(c.nx.size(), 128u);
    EXPECT_FALSE(c.gx.is_zero());

    // Unkeyed: protect writes only the length word, unprotect passes all.
    bytes m = message("abc");
    ASSERT_TRUE(c.protect(m, false));
    EXPECT_EQ(pkt_get_u32(m.data()), 7u);
    EXPECT_EQ(m.substr(4), bytes(4, 0) + "abc");
    bytes junk = "not a packet";
    EXPECT_TRUE(c.unprotect(junk));
    EXPECT_EQ(junk, "not a packet");
    // A UDP packet cannot go out unprotected.
    bytes u = message("abc");
    EXPECT_FALSE(c.protect(u, true));
    EXPECT_TRUE(logs.contains("assert !udp in"));

    // Filled so that the clearing below is visible. No agreement is computed here, so c's own gx
    // will do as the peer's value.
    c.ny = bytes(64, 'n');
    c.gy = c.gx;
    bytes km = material(128);
    ASSERT_TRUE(c.set_keys(km, false));
    EXPECT_TRUE(c.ready());
    // The handshake values are consumed.
    EXPECT_TRUE(c.nx.empty());
    EXPECT_TRUE(c.ny.empty());
    EXPECT_TRUE(c.gx.is_zero());
    EXPECT_TRUE(c.gy.is_zero());

    // Only the first 64 bytes count: a peer keyed with them reads it.
    msg_crypto_v4 peer;
    ASSERT_TRUE(peer.set_keys(km.substr(0, 64), false));
    bytes x = message("x");
    ASSERT_TRUE(c.protect(x, false));
    EXPECT_TRUE(peer.unprotect(x));
}

TEST(msg_crypto_v4, mac_only_adds_exactly_the_mac)
{
    msg_crypto_v4 tx, rx;
    ASSERT_TRUE(tx.set_keys(material(64), true));
    ASSERT_TRUE(rx.set_keys(material(64), true));
    for (size_t len : {0, 1, 17}) {
        bytes m = message(bytes(len, 'q'));
        ASSERT_TRUE(tx.protect(m, false));
        ASSERT_EQ(m.size(), 8 + len + 32);
        EXPECT_EQ(m.substr(8, len), bytes(len, 'q'));  // not encrypted
        EXPECT_TRUE(rx.unprotect(m));
        EXPECT_EQ(m.substr(8), bytes(len, 'q'));
    }
    // An empty message takes 8 + 32 = 40 bytes here, so 39 cannot hold header and MAC.
    bytes short_one(39, 0);
    EXPECT_FALSE(rx.unprotect(short_one));
}

TEST(msg_crypto_v4, check_bounds_the_peer_values)
{
    bignum big;
    bytes too_long(257, '\x01');
    ASSERT_TRUE(bn_from_bytes(big, too_long.data(), too_long.size()));
    // The rows hold addresses, not copies, because dh_key_msg.pub gets its value only when c is
    // constructed below.
    struct row {
        size_t nonce;
        const bignum* gy;
        bool ok;
    } rows[] = {
        {63, &dh_key_msg.pub, false},
        {64, &dh_key_msg.pub, true},
        {256, &dh_key_msg.pub, true},
        {257, &dh_key_msg.pub, false},
        {64, nullptr, false},
        {64, &big, false},
    };
    msg_crypto_v4 c;  // makes dh_key_msg
    for (const row& r : rows) {
        c.ny = bytes(r.nonce, 'n');
        c.gy = r.gy ? *r.gy : bignum();
        EXPECT_EQ(c.check(), r.ok) << r.nonce;
    }
}

TEST(msg_crypto_v4, own_agreement_keys_both_sides_alike)
{
    for (bool mac_only : {false, true}) {
        msg_crypto_v4 a, b;
        a.start();
        b.start();
        a.ny = b.nx;
        a.gy = b.gx;
        b.ny = a.nx;
        b.gy = a.gx;
        // The ends pass opposite first arguments and must still arrive at matching keys, or b
        // would refuse the packet.
        ASSERT_TRUE(a.derive_keys(true, mac_only));
        ASSERT_TRUE(b.derive_keys(false, mac_only));
        bytes m = message("hello");
        ASSERT_TRUE(a.protect(m, false));
        EXPECT_EQ(m.size(), mac_only ? 8u + 5 + 32 : 72u);
        ASSERT_TRUE(b.unprotect(m));
        EXPECT_EQ(m.substr(8), "hello");
    }
    // Without the peer's values the agreement is refused.
    log_capture logs;
    msg_crypto_v4 lone;
    lone.start();
    EXPECT_FALSE(lone.derive_keys(true, false));
    EXPECT_FALSE(lone.ready());
    EXPECT_TRUE(logs.contains("assert check() && gx.bytes() && nx.size() in"));
}
