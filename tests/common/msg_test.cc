/*
 * Round-trips the wire encoding of lengths, integers, strings and lists, and feeds the parser
 * truncated or oversized input. The put and write functions append to a bytes buffer; a parser
 * over that buffer reads the values back in the same order and throws parser::err when the input
 * falls short. Its position after a throw shows how much was consumed.
 */
#include "common/msg.h"

#include <gtest/gtest.h>

namespace {

bytes hex(std::initializer_list<uint8_t> b) { return bytes(b.begin(), b.end()); }

} // namespace

// Lengths go out in 7-bit groups, lowest first, with 0x80 set on each byte but the last: 300 = 2 *
// 128 + 44 gives 0x80 + 44 = 0xAC, then 0x02. Four groups hold at most 2^28 - 1.
TEST(msg, varint_lengths)
{
    struct row {
        uint32_t n;
        bytes wire;
    } rows[] = {
        {0, hex({0x00})},
        {127, hex({0x7F})},
        {128, hex({0x80, 0x01})},
        {300, hex({0xAC, 0x02})},
        {(1u << 28) - 1, hex({0xFF, 0xFF, 0xFF, 0x7F})},
    };
    for (auto& r : rows) {
        bytes out;
        put_len(out, r.n);
        EXPECT_EQ(out, r.wire) << r.n;
        parser p(out);
        EXPECT_EQ(get_len(p), r.n);
        EXPECT_TRUE(p.at_end());
    }
}

TEST(msg, varint_refuses_a_fifth_group_before_reading_it)
{
    bytes in = hex({0x80, 0x80, 0x80, 0x80, 0x01});
    parser p(in);
    EXPECT_THROW(get_len(p), parser::err);
    // Four bytes read, all asking for more; the fifth is not looked at.
    EXPECT_EQ(p.pos(), 4u);
    bytes endless(100, '\x80');
    parser q(endless);
    EXPECT_THROW(get_len(q), parser::err);
}

TEST(msg, len_mode16_is_scoped)
{
    bytes out;
    {
        // While m lives, put_len writes two big-endian bytes, 300 = 0x012C; after the block the
        // 7-bit form is back.
        len_mode16 m;
        put_len(out, 300);
    }
    put_len(out, 300);
    EXPECT_EQ(out, hex({0x01, 0x2C, 0xAC, 0x02}));
}

TEST(msg, integers_are_big_endian)
{
    bytes out;
    msg_put_u8(out, 1);
    msg_put_u16(out, 0x0203);
    msg_put_u32(out, 0x04050607);
    msg_put_u64(out, 0x08090A0B0C0D0E0Full);
    EXPECT_EQ(out, hex({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    parser p(out);
    EXPECT_EQ(msg_get_u8(p), 1);
    EXPECT_EQ(msg_get_u16(p), 0x0203);
    EXPECT_EQ(msg_get_u32(p), 0x04050607u);
    EXPECT_EQ(msg_get_u64(p), 0x08090A0B0C0D0E0Full);
    EXPECT_THROW(msg_get_u8(p), parser::err);
}

TEST(msg, short_input_throws_before_reading_past_the_end)
{
    bytes s;
    // Announces 10 bytes with 9 behind it.
    put_len(s, 10);
    s += "123456789";
    parser p(s);
    EXPECT_THROW(msg_get_string(p), parser::err);

    bytes three = hex({1, 2, 3});
    parser q(three);
    EXPECT_THROW(msg_get_u32(q), parser::err);
    // A refused read leaves the position where it was.
    EXPECT_EQ(q.pos(), 0u);
    // A length near 2^32 must not wrap the bounds check.
    EXPECT_THROW(q.take(SIZE_MAX), parser::err);
}

TEST(msg, lists_round_trip_and_refuse_short_counts)
{
    bytes out;
    msg_write_u32_list(out, {1, 2, 0xFFFFFFFF});
    msg_write_u32_pair_list(out, {{0x0A000000, 0xFF000000}});
    msg_put_string(out, std::string("a\0b", 3));
    parser p(out);
    std::vector<uint32_t> l;
    msg_read_u32_list(p, l);
    EXPECT_EQ(l, (std::vector<uint32_t>{1, 2, 0xFFFFFFFF}));
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    msg_read_u32_pair_list(p, pairs);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].second, 0xFF000000u);
    EXPECT_EQ(msg_get_string(p), std::string("a\0b", 3));
    p.expect_end();

    // A count of 2^28-1 with nothing behind it must fail fast, not allocate.
    bytes huge = hex({0xFF, 0xFF, 0xFF, 0x7F});
    parser h(huge);
    EXPECT_THROW(msg_read_u32_list(h, l), parser::err);
}
