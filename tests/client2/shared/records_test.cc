// The small records: member, link entry and chat and system messages.

#include "client2/shared/chat_records.h"
#include "client2/shared/shared_link.h"
#include "client2/shared/shared_member.h"

#include "support/hex.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(to_hex(out), to_hex(hex_bytes("02 01020304 02 01 01 05060708 7F000001 1194 01"
                                            " 00000009 01 00 00 00000000 00000000 0000 00")));
    std::vector<shared_link> list{b, b, b};
    parser p(out);
    shared_link_list_read(p, list);
    EXPECT_TRUE(p.at_end());
    EXPECT_EQ(list, (std::vector<shared_link>{a, b}));

    // A count far beyond the input must fail on the input, not on memory.
    bytes huge = hex_bytes("FF FF FF 7F") + out.substr(1);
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
    EXPECT_EQ(to_hex(out), "07 5F 00 00 01 00 00 00 00 00 00 00 00 00 00 04");
    sm_record sm2;
    parser q(out);
    sm_record_read(q, sm2);
    EXPECT_EQ(sm2, sm);
    bytes cut = out.substr(0, out.size() - 1);
    parser r(cut);
    EXPECT_THROW(sm_record_read(r, sm2), parser::err);
}
