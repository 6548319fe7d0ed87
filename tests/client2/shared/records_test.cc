// The small records: member, link entry, statistics and messages.

#include "client2/shared/chat_records.h"
#include "client2/shared/peer_stats.h"
#include "client2/shared/shared_link.h"
#include "client2/shared/shared_member.h"

#include "support/hex.h"

#include <gtest/gtest.h>

// Each member holds a different value, so two members swapped on the wire show up in the hex.
TEST(records, member_is_five_bytes_in_order)
{
    shared_member m{1, 2, 3, 4, 5};
    bytes out;
    shared_member_write(out, m);
    EXPECT_EQ(to_hex(out), "01 02 03 04 05");
    shared_member back;
    parser p(out);
    shared_member_read(p, back);
    EXPECT_EQ(back, m);
}

TEST(records, link_entries)
{
    shared_link a{0x01020304, 2, 1, true, 0x05060708, 0x7F000001, 4500, true};
    shared_link b{9, 1, 0, false, 0, 0, 0, false};
    bytes out;
    put_len(out, 2);
    shared_link_write(out, a);
    shared_link_write(out, b);
    // The leading 02 is the count from put_len, then come 18 bytes for each entry; 4500 travels as
    // the two bytes 1194.
    EXPECT_EQ(to_hex(out), to_hex(hex_bytes("02 01020304 02 01 01 05060708 7F000001 1194 01"
                                            " 00000009 01 00 00 00000000 00000000 0000 00")));
    // The list starts with three entries though the wire holds two, so the reader has to replace
    // what is there; appending would leave five.
    std::vector<shared_link> list{b, b, b};
    parser p(out);
    shared_link_list_read(p, list);
    EXPECT_TRUE(p.at_end());
    EXPECT_EQ(list, (std::vector<shared_link>{a, b}));

    // A count far beyond the input must fail on the input, not on memory.
    bytes huge = hex_bytes("FF FF FF 7F") + out.substr(1);
    // substr(1) took off the one-byte count, so both whole entries follow the new count and the
    // reader runs dry after them.
    parser q(huge);
    EXPECT_THROW(shared_link_list_read(q, list), parser::err);
}

TEST(records, chat_and_system_messages)
{
    im_record im{"123456789", 0x5F000000, "hello"};
    bytes out;
    im_record_write(out, im);
    EXPECT_EQ(out, hex_bytes("09") + "123456789" + hex_bytes("5F000000 05") + "hello");
    im_record im2;
    parser p(out);
    im_record_read(p, im2);
    EXPECT_EQ(im2, im);

    // The engine's own notice of a detached account.
    sm_record sm{7, 0x5F000001, "", 0, 0, "", 4};
    out.clear();
    sm_record_write(out, sm);
    // The ten zero bytes cover four members, two empty strings and two zeros, so this line does
    // not show their order among themselves.
    EXPECT_EQ(to_hex(out), "07 5F 00 00 01 00 00 00 00 00 00 00 00 00 00 04");
    sm_record sm2;
    parser q(out);
    sm_record_read(q, sm2);
    EXPECT_EQ(sm2, sm);
    // Only the final 04 is missing: the last member is not optional.
    bytes cut = out.substr(0, out.size() - 1);
    parser r(cut);
    EXPECT_THROW(sm_record_read(r, sm2), parser::err);
}

TEST(records, statistics_in_wire_order)
{
    // Two buckets of 1000 time units: 1500 falls in the second (1500 / 1000 = 1), while 2000 wraps
    // round to the first (2 mod 2 = 0).
    stats_ctrl ctrl(1000, 2);
    tunnel_stats t;
    t.last_sent = 0x100;
    t.last_recv = 0x200;
    // Listed in wire order; the values 10 to 15 tell the sequences apart.
    stats_seq* tun[] = {&t.packets_out, &t.wire_out, &t.payload_out, &t.packets_in, &t.wire_in, &t.payload_in};
    for (int i = 0; i < 6; i++) {
        stats_seq_attach(&ctrl, tun[i]);
        stats_seq_add(tun[i], 1500, 10 + i); // second bucket
    }
    bytes out;
    tunnel_stats_write(out, t);
    std::string want = to_hex(hex_bytes("00000100 00000200"));
    for (int i = 0; i < 6; i++) {
        char seq[64];
        // A sequence is its bucket count, the buckets in storage order at four bytes each, then an
        // eight-byte total.
        snprintf(seq, sizeof seq, " 02 00000000 %08X %016X", 10 + i, 10 + i);
        want += to_hex(hex_bytes(seq)).insert(0, " ");
    }
    EXPECT_EQ(to_hex(out), want);

    link_stats l;
    stats_seq* lnk[] = {&l.packets_out, &l.lost_out, &l.wire_out, &l.payload_out, &l.packets_in,
                        &l.lost_in, &l.wire_in, &l.payload_in, &l.rtt};
    for (int i = 0; i < 9; i++) {
        stats_seq_attach(&ctrl, lnk[i]);
        stats_seq_add(lnk[i], 2000, i); // first bucket, after the clock moved on
    }
    out.clear();
    link_stats_write(out, l);
    // Eight bytes precede the sequences, and each of those takes 1 + 2 * 4 + 8 = 17, so 161 in
    // all. The loop below cuts at these offsets.
    ASSERT_EQ(out.size(), 8 + 9 * (1 + 8 + 8));
    for (int i = 0; i < 9; i++) {
        bytes seq = out.substr(8 + i * 17, 17);
        char want_seq[64];
        snprintf(want_seq, sizeof want_seq, "02 %08X 00000000 %016X", i, i);
        EXPECT_EQ(to_hex(seq), to_hex(hex_bytes(want_seq))) << i;
    }
}
