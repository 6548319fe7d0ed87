/*
 * Checks how bignum values are built from big-endian bytes, written with a length prefix by
 * bn_write and read back from a parser by bn_read. Values come mostly from from(), and comparisons
 * go through the bignum equality operator. Copying and random generation are covered at the end.
 */
#include "crypto/bignum.h"

#include <gtest/gtest.h>

#include "support/hex.h"
#include "test_bytes.h"

namespace {

bignum from(const std::string& be)
{
    bignum v;
    EXPECT_TRUE(bn_from_bytes(v, be.data(), be.size()));
    return v;
}

} // namespace

TEST(bignum, wire_form)
{
    struct {
        std::string value; // big-endian, minimal
        // The prefix holds seven bits of the length per byte, low group first, with the top bit
        // set when more follow: 200 is 0x48 + 1 * 128, written c8 01.
        std::string wire;
    } rows[] = {
        {"", std::string("\x00", 1)},
        {"\x01", "\x01\x01"},
        {"\x80", "\x01\x80"},
        {std::string("\x01\x00", 2), std::string("\x02\x01\x00", 3)},
        {std::string(200, '\xab'), "\xc8\x01" + std::string(200, '\xab')},
    };
    for (auto& r : rows) {
        bignum v = from(r.value);
        EXPECT_EQ(v.bytes(), r.value.size());
        EXPECT_EQ(v.to_bytes(), r.value);
        bytes out = "x";
        bn_write(out, v);
        EXPECT_EQ(lower_hex(out), lower_hex("x" + r.wire));

        // Starting from a nonzero value makes the empty row prove that bn_read overwrites with
        // zero.
        bignum back = from("\x77");
        parser p(out);
        p.take(1);
        bn_read(p, back);
        EXPECT_TRUE(p.at_end());
        EXPECT_TRUE(back == v) << lower_hex(r.value);
    }
}

TEST(bignum, read_accepts_leading_zeros_and_write_drops_them)
{
    bytes in("\x03\x00\x00\x05", 4);
    parser p(in);
    bignum v;
    bn_read(p, v);
    EXPECT_EQ(v.bytes(), 1u);
    bytes out;
    bn_write(out, v);
    EXPECT_EQ(out, "\x01\x05");
}

TEST(bignum, read_past_the_end_throws_and_keeps_the_value)
{
    // In turn: a length of 5 with four bytes left, a length cut off after its continuation bit,
    // and no length at all.
    for (const bytes& in : {bytes("\x05\x01\x02\x03\x04", 5), bytes("\x80", 1), bytes()}) {
        bignum v = from("\x2a");
        parser p(in);
        EXPECT_THROW(bn_read(p, v), parser::err) << lower_hex(in);
        EXPECT_TRUE(v == from("\x2a"));
    }
}

TEST(bignum, sixteen_bit_lengths_while_a_guard_lives)
{
    bytes out;
    {
        len_mode16 m;
        bn_write(out, from("\x01\x02"));
    }
    EXPECT_EQ(out, bytes("\x00\x02\x01\x02", 4));
}

TEST(bignum, copies_are_independent)
{
    bignum a = from("\x10");
    bignum b = a;
    bignum c;
    c = a;
    ASSERT_TRUE(bn_from_bytes(a, "\x20", 1));
    EXPECT_TRUE(b == from("\x10"));
    EXPECT_TRUE(c == from("\x10"));
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(bignum().is_zero());
}

TEST(bignum, random_values)
{
    bignum a = bn_random(256), b = bn_random(256);
    EXPECT_FALSE(a == b);
    // The top byte may be zero; anything shorter than 250 bytes would mean
    // the bytes were not all random.
    EXPECT_LE(a.bytes(), 256u);
    // Falling short of 250 bytes takes seven leading zero bytes, a chance of 2^-56.
    EXPECT_GE(a.bytes(), 250u);
    EXPECT_TRUE(bn_random(0).is_zero());
}
