#include "winsupport/ref_string.h"

#include <gtest/gtest.h>
#include <string>

namespace {
std::u16string u16_text(const CRefStringW& s) { return std::u16string(s.c_str(), s.length()); }
} // namespace

// Copies share one block; a change to a shared block copies it first, so
// the other owner never sees it.
TEST(ref_string, copies_share_and_writes_copy)
{
    CRefStringW a = u"hello";
    CRefStringW b = a;
    EXPECT_TRUE(a.shares_with(b));
    EXPECT_EQ(a.shared_refs(), 1);
    b.append(u" world");
    EXPECT_FALSE(a.shares_with(b));
    EXPECT_EQ(u16_text(a), u"hello");
    EXPECT_EQ(u16_text(b), u"hello world");
    EXPECT_EQ(a.shared_refs(), 0);

    // Appending a string to itself doubles it, shared or not.
    CRefStringW c = u"ab";
    c.append(c);
    EXPECT_EQ(u16_text(c), u"abab");
    CRefStringW d = c;
    d.append(d);
    EXPECT_EQ(u16_text(d), u"abababab");
    EXPECT_EQ(u16_text(c), u"abab");
    // Text from inside the string itself, across a growth.
    CRefStringA e = "0123456789abcdef";
    e.append(e.c_str() + 10);
    EXPECT_STREQ(e.c_str(), "0123456789abcdefabcdef");

    // Null and empty read alike.
    CRefStringW none;
    EXPECT_TRUE(none.is_null());
    EXPECT_EQ(u16_text(none), u"");
    CRefStringW empty = u"";
    EXPECT_FALSE(empty.is_null());
    EXPECT_EQ(empty.length(), 0u);
}

TEST(ref_string, block_capacities)
{
    EXPECT_EQ(CRefStringW::new_capacity(0), 16u);
    EXPECT_EQ(CRefStringW::new_capacity(15), 16u);
    EXPECT_EQ(CRefStringW::new_capacity(16), 32u);
    EXPECT_EQ(CRefStringW::copy_capacity(17), 32u);
    EXPECT_EQ(CRefStringW::copy_capacity(0x10001), 0x20000u);
    EXPECT_EQ(CRefStringW::grow_capacity(16, 17), 32u);
    EXPECT_EQ(CRefStringW::grow_capacity(0, 5), 8u);
    EXPECT_EQ(CRefStringW::grow_capacity(16384, 20000), 32768u);
    EXPECT_EQ(CRefStringW::grow_capacity(32768, 40000), 0x10000u);
    EXPECT_EQ(CRefStringW::grow_capacity(0x10000, 0x10001), 0x20000u);

    // Growth by appends follows those steps.
    CRefStringA s;
    for (int i = 0; i < 100000; ++i)
        s.append("x", 1);
    EXPECT_EQ(s.length(), 100000u);
    EXPECT_EQ(s.capacity() % 0x10000, 0u);
}

TEST(ref_string, parts_of_a_string)
{
    CRefStringW path = u"/opt/tarnell/bin/tarnell-2";
    EXPECT_EQ(u16_text(path.directory_part()), u"/opt/tarnell/bin/");
    EXPECT_EQ(u16_text(CRefStringW(u"tarnell-2").directory_part()), u"");
    EXPECT_EQ(u16_text(path.substring(5, 7)), u"tarnell");
    EXPECT_EQ(u16_text(path.substring(17)), u"tarnell-2");
    EXPECT_EQ(u16_text(path.substring(17, 100)), u"tarnell-2");
    EXPECT_EQ(u16_text(path.substring(99)), u"");
    EXPECT_EQ(path.find_last(u"tarnell"), 17);
    EXPECT_EQ(path.find_last(u"zzz"), -1);
    CRefStringW blanks = u" \t\r\n value ";
    blanks.trim_leading_blanks();
    EXPECT_EQ(u16_text(blanks), u"value ");
    CRefStringW n = u"n=";
    n.append_number(int32_t(-2147483647 - 1));
    n.append_number(uint64_t(18446744073709551615ull));
    EXPECT_EQ(u16_text(n), u"n=-214748364818446744073709551615");
    char16_t* w = n.writable_buffer(3);
    ASSERT_NE(w, nullptr);
    w[0] = u'o';
    w[1] = u'k';
    n.set_length(2);
    EXPECT_EQ(u16_text(n), u"ok");
    EXPECT_STREQ(winsupport_from_wide(u"abc").c_str(), "abc");
}
