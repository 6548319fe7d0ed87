/*
 * Checks the reader and writer of the line-based settings text, where a table maps each key to a
 * bound variable. Reading finds the entry for a line's key and converts the rest of the line into
 * its variable; writing walks the table in key order and puts out one line per value, or several
 * for a list. Most tests fill a vars object, format it, read the result into a second one and
 * compare. Entries also remember the form a number was last read in, so the order of parse and
 * format calls on one table matters.
 */
#include "client2/shared/cfg_text.h"

#include "client2/shared/cfg_secret.h"
#include "client2/shared/cfg_wstring.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace {

// One variable of every type, bound in one table.
struct vars {
    bool b = false;
    // The numbers start at 7 so that a line which fails to convert can be told from one that
    // stores 0.
    uint8_t u8 = 7;
    uint16_t u16 = 7;
    uint32_t u32 = 7;
    uint32_t ip = 0;
    uint32_t hex32 = 0;
    uint64_t u64 = 7;
    uint64_t hex64 = 0;
    std::string raw;
    std::string text_bytes;
    std::string str;
    std::array<uint32_t, 4> ver{};
    std::string pass;
    // When false, the writer puts out the key of the secret without its value.
    bool keep = true;
    std::string key = cfg_default_value_key();
    // Holds pointers to the three members above, so a test can change the text, the choice to keep
    // it or the key after binding.
    cfg_secret secret{&pass, &keep, &key, {}};
    std::vector<std::string> items;
    cfg_table t;

    vars()
    {
        // The binders tie each entry to a member by reference. The flags pick the written form:
        // CFGF_hex for hex digits, CFGF_ip for a dotted address, CFGF_text for bytes written as
        // they stand instead of as hex.
        t["Bool"] = cfg_bind_bool(b);
        t["U8"] = cfg_bind_u8(u8);
        t["U16"] = cfg_bind_u16(u16, CFGF_hex);
        t["U32"] = cfg_bind_u32(u32);
        t["Ip"] = cfg_bind_u32(ip, CFGF_ip);
        t["Hex32"] = cfg_bind_u32(hex32, CFGF_hex);
        t["U64"] = cfg_bind_u64(u64);
        t["Hex64"] = cfg_bind_u64(hex64, CFGF_hex);
        t["Raw"] = cfg_bind_bytes(raw);
        t["TextBytes"] = cfg_bind_bytes(text_bytes, CFGF_text);
        t["Str"] = cfg_bind_string(str);
        t["Ver"] = cfg_bind_version(ver);
        t["Pass"] = cfg_bind_secret(secret);
        // A list entry has no variable of its own. The first function gets each value read, in
        // line order; the second is asked for item 0, 1, 2 and so on until it returns false.
        t["List"] = cfg_bind_list([this](const std::string& v) { items.push_back(v); },
                                  [this](uint32_t i, std::string& out) {
                                      if (i >= items.size())
                                          return false;
                                      out = items[i];
                                      return true;
                                  });
    }
    // The table and the secret point into this object, so a copy would read and write the
    // original's members.
    vars(const vars&) = delete;

    // Applies the lines on top of the current state: values not named stay, and list items are
    // added to those already there.
    void parse(const std::string& text) { cfg_parse_text(text, t); }
    std::string format() const
    {
        std::string out;
        cfg_format_text(out, t);
        return out;
    }
};

} // namespace

TEST(cfg_text, line_rules)
{
    // The variable starts false, so a row that wants true needs its line accepted. The byte order
    // mark stands in a literal of its own because the B of "Bool" would otherwise be read as part
    // of the hex escape.
    struct row {
        const char* text;
        bool want;
    } rows[] = {
        {"Bool 1\r\n", true},
        {"Bool\t\t1", true},
        {"\xEF\xBB\xBF" "Bool 1\n", true},
        {"   Bool 1", true},
        {"Bool yes\n", false},
        {"Bool 1 \n", false},            // a trailing blank is part of the value
        {"  # Bool 1\n", false},
        {"Bool\n", false},               // a key without a value
        {"Bool   \n", false},
        {"bool 1\n", false},             // keys match exactly
        {"Bool 1\nBool 0\n", false},     // the later line wins
        {"Bool 1\nBool x\n", true},      // an unconvertible line changes nothing
        {"\n\nUnknown 5\nBool 1", true},
    };
    for (const auto& r : rows) {
        vars v;
        v.parse(r.text);
        EXPECT_EQ(v.b, r.want) << r.text;
    }
}

TEST(cfg_text, numbers_convert_only_whole_and_in_range)
{
    // The first row holds the largest value of each type. In the second, hexadecimal 10000 is
    // 65536, one too many for 16 bits, and the 32 and 64 bit values are also one over. A plus sign
    // and leading zeros are accepted and a minus sign is not; 0x is taken only by the hex entry
    // and needs digits after it. A trailing blank spoils the number.
    struct row {
        const char* text;
        uint8_t u8;
        uint16_t u16;
        uint32_t u32;
        uint64_t u64;
    } rows[] = {
        {"U8 255\nU16 ffff\nU32 4294967295\nU64 18446744073709551615", 255, 0xFFFF, 4294967295u, UINT64_MAX},
        {"U8 300\nU16 10000\nU32 4294967296\nU64 18446744073709551616", 7, 7, 7, 7},
        {"U8 12a\nU16 12g\nU32 1.2\nU64 0x5", 7, 7, 7, 7},
        {"U8 -1\nU16 -1\nU32 -1\nU64 -1", 7, 7, 7, 7},
        {"U8 +9\nU16 0x1F\nU32 +0\nU64 007", 9, 0x1F, 0, 7},
        {"U8 \nU16 0x\nU32 \t\nU64 1 ", 7, 7, 7, 7},
    };
    for (const auto& r : rows) {
        vars v;
        v.parse(r.text);
        EXPECT_EQ(v.u8, r.u8) << r.text;
        EXPECT_EQ(v.u16, r.u16) << r.text;
        EXPECT_EQ(v.u32, r.u32) << r.text;
        EXPECT_EQ(v.u64, r.u64) << r.text;
    }
}

TEST(cfg_text, numbers_are_written_back_in_the_form_they_were_read)
{
    vars v;
    v.parse("Ip 10.1.2.3\nHex32 0000abcd\nHex64 00000000000000ff\n");
    // The first part of a dotted address is the highest byte.
    EXPECT_EQ(v.ip, 0x0A010203u);
    EXPECT_EQ(v.hex32, 0xABCDu);
    std::string out = v.format();
    EXPECT_NE(out.find("Ip                   10.1.2.3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Hex32                0000abcd\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Hex64                00000000000000ff\n"), std::string::npos) << out;

    // Read as a number, the address is written as one; a hex entry reads
    // hex first, and a dotted line still reads as an address after it.
    v.parse("Ip 167838211\nHex32 12\nHex64 12\n");
    // 167838211 is 0x0A010203, the same address as before, so only the remembered form can explain
    // the different output.
    EXPECT_EQ(v.ip, 167838211u);
    EXPECT_EQ(v.hex32, 0x12u);
    out = v.format();
    EXPECT_NE(out.find("Ip                   167838211\n"), std::string::npos) << out;
    v.parse("Ip 10.1.2.4\n");
    EXPECT_EQ(v.ip, 0x0A010204u);
    v.parse("Ip 5\nHex32 ff\n");
    EXPECT_EQ(v.ip, 5u);
    EXPECT_EQ(v.hex32, 0xFFu);
}

// A hex entry that read a decimal number too long for hexadecimal then read
// "10" in decimal, wrote "10" and read it back as 16. A line reads the same
// whatever came before it for its entry, and what is written reads back as
// the number it was, also once the owner has set another.
TEST(cfg_text, a_line_reads_the_same_after_any_earlier_line_and_reads_back)
{
    // Each row reads two lines for one key. The first "10" after 4294967295 must give 16: the long
    // number has ten digits, too many for 32 bits in hex, so it is read as decimal, and that must
    // not carry over to the next line.
    struct row {
        std::string key;
        const char* earlier;
        const char* later;
        // An owner's 10 saved as decimal "10" would come back as 16. In the same way 0xFFFFFFFFFF
        // is 1099511627775, whose 13 digits also fit a 64-bit hex number and would be misread.
        uint64_t set; // 0: none; else the owner sets it before the save
        uint64_t want;
    } rows[] = {
        {"Hex32", "4294967295", "10", 0, 0x10},
        {"Hex32", "4294967295", "+10", 0, 0x10},
        {"Hex32", "10", "4294967295", 0, 4294967295u},
        {"Hex32", "4294967295", "4294967294", 0, 4294967294u},
        {"Hex32", "4294967295", "zz", 10, 10},
        {"Hex32", "0x10", "4294967295", 10, 10},
        {"Hex64", "18446744073709551615", "10", 0, 0x10},
        {"Hex64", "18446744073709551615", "0000000000000010", 0, 0x10},
        {"Hex64", "10", "18446744073709551614", 0, UINT64_MAX - 1},
        {"Hex64", "18446744073709551615", "-", 0xFFFFFFFFFFull, 0xFFFFFFFFFFull},
        {"Ip", "167838211", "10.1.2.4", 0, 0x0A010204},
        {"Ip", "10.1.2.3", "167838212", 0, 167838212},
        {"Ip", "167838211", "-", 7, 7},
    };
    auto number = [](const vars& v, const std::string& key) -> uint64_t {
        return key == "Hex64" ? v.hex64 : key == "Ip" ? v.ip : v.hex32;
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key + " " + r.earlier + " then " + r.later);
        vars v;
        v.parse(r.key + " " + r.earlier + "\n" + r.key + " " + r.later + "\n");
        if (r.set == 0) {
            // A fresh table that sees only the later line is the measure for what that line means.
            vars alone;
            alone.parse(r.key + " " + r.later + "\n");
            EXPECT_EQ(number(v, r.key), number(alone, r.key));
        } else if (r.key == "Hex64") {
            // Written straight to the variable, as an owner does, so the entry still remembers the
            // form of the last line that converted.
            v.hex64 = r.set;
        } else {
            (r.key == "Ip" ? v.ip : v.hex32) = static_cast<uint32_t>(r.set);
        }
        EXPECT_EQ(number(v, r.key), r.want);
        const std::string out = v.format();
        vars back;
        back.parse(out);
        EXPECT_EQ(number(back, r.key), r.want) << out;
        // Saving again after a reload gives the same bytes, so a file does not change from one
        // save to the next.
        EXPECT_EQ(back.format(), out);
    }
}

TEST(cfg_text, nosave_entries_keep_their_form)
{
    uint32_t x = 0;
    cfg_table t;
    // The flag stops writing only; lines for the key are still read.
    t["X"] = cfg_bind_u32(x, CFGF_ip | CFGF_nosave);
    cfg_parse_text("X 12\n", t);
    EXPECT_EQ(x, 12u);
    cfg_parse_text("X 1.2.3.4\n", t);
    EXPECT_EQ(x, 0x01020304u);
    // Reading a plain number and then an address switches the remembered form there and back, and
    // must not lose the nosave bit on the way.
    EXPECT_EQ(t["X"].flags, CFGF_ip | CFGF_nosave);
    std::string out;
    cfg_format_text(out, t);
    EXPECT_EQ(out, "");
}

TEST(cfg_text, every_type_formats_and_reads_back)
{
    vars v;
    v.b = true;
    v.u8 = 200;
    v.u16 = 0xBEEF;
    v.u32 = 4000000000u;
    v.ip = 0xC0A80101;
    v.hex32 = 0xDEADBEEF;
    v.u64 = UINT64_MAX;
    v.hex64 = 0x0123456789ABCDEF;
    // The length is given because the bytes begin with a zero, which would end the literal at
    // once.
    v.raw = std::string("\x00\x01\xAB\xFF", 4);
    v.text_bytes = "plain, [text]";
    // Has a comma, a backslash, a tab, brackets and a trailing blank. All but the blank are
    // escaped in the output.
    v.str = "a,b\\c\ttab [x] ";
    v.ver = {2, 3, 1, 0};
    v.pass = "hello";
    v.items = {"one", "two, three"};
    std::string out = v.format();
    // Lines come in byte order of their keys, which is why U16 stands before U8. The secret can be
    // compared as text because encrypting the same value with the same key gives the same result
    // each time.
    EXPECT_EQ(out,
              "Bool                 1\n"
              "Hex32                deadbeef\n"
              "Hex64                0123456789abcdef\n"
              "Ip                   192.168.1.1\n"
              "List                 one\n"
              "List                 two, three\n"
              "Pass                 " + [&] { std::string e; cfg_value_encrypt("hello", e, v.key); return e; }() + "\n"
              "Raw                  0001ABFF\n"
              "Str                  a\\,b\\\\c\\ttab \\[x\\] \n"
              "TextBytes            plain, [text]\n"
              "U16                  beef\n"
              "U32                  4000000000\n"
              "U64                  18446744073709551615\n"
              "U8                   200\n"
              "Ver                  2.3.1.0\n");

    // Starts from the defaults, so each match below must come from the text.
    vars w;
    w.parse(out);
    EXPECT_EQ(w.b, v.b);
    EXPECT_EQ(w.u8, v.u8);
    EXPECT_EQ(w.u16, v.u16);
    EXPECT_EQ(w.u32, v.u32);
    EXPECT_EQ(w.ip, v.ip);
    EXPECT_EQ(w.hex32, v.hex32);
    EXPECT_EQ(w.u64, v.u64);
    EXPECT_EQ(w.hex64, v.hex64);
    EXPECT_EQ(w.raw, v.raw);
    EXPECT_EQ(w.text_bytes, v.text_bytes);
    EXPECT_EQ(w.str, v.str);
    EXPECT_EQ(w.ver, v.ver);
    EXPECT_EQ(w.pass, v.pass);
    EXPECT_EQ(w.items, v.items);
    EXPECT_EQ(w.format(), out);
}

// Keys are padded to 20 characters and followed by one blank. A key of 21 characters is written
// whole and still gets its blank, since the reader needs one to find the value.
TEST(cfg_text, key_column)
{
    bool a = true, b = false, c = true;
    cfg_table t;
    t["Abcde"] = cfg_bind_bool(a);
    t["K123456789012345678X"] = cfg_bind_bool(b);
    t["K123456789012345678XY"] = cfg_bind_bool(c);
    std::string out;
    cfg_format_text(out, t);
    EXPECT_EQ(out, "Abcde" + std::string(16, ' ') + "1\n"
                   "K123456789012345678X 0\n"
                   "K123456789012345678XY 1\n");
}

TEST(cfg_text, bytes_values)
{
    // An odd number of characters refuses the whole value, while a bad digit in an even one ends
    // it there. So "zz" empties the variable, although "abc" leaves it alone.
    struct row {
        const char* value;
        std::string want;
    } rows[] = {
        {"0aFf", "\x0a\xff"},
        {"abc", "keep"},                 // odd: unchanged
        {"01zz02", "\x01"},               // stops at the first non-digit
        {"zz", ""},
    };
    for (const auto& r : rows) {
        vars v;
        v.raw = "keep";
        v.parse(std::string("Raw ") + r.value);
        EXPECT_EQ(v.raw, r.want) << r.value;
    }
}

TEST(cfg_text, secrets_that_are_not_kept_write_the_key_alone)
{
    vars v;
    v.pass = "hello";
    v.keep = false;
    std::string out = v.format();
    // The line break in front of the key ties the match to the start of a line, and the one behind
    // it shows that nothing follows the padding.
    EXPECT_NE(out.find("\nPass                 \n"), std::string::npos) << out;
    // The key column alone reads back as nothing: the value stays.
    vars w;
    w.pass = "old";
    w.parse(out);
    EXPECT_EQ(w.pass, "old");
    EXPECT_TRUE(w.keep);
}

// A hand-written clear-text password (two engines' `Peer.AuthPass
// PeerSecret-7391`) was taken as a value that did not decrypt: it became the
// empty text without a word and was overwritten by the next save. Such a
// value is logged by the key's name alone, counts as not set, and is
// written back as it was until a text is set.
TEST(cfg_text, a_value_that_does_not_decrypt_is_logged_unset_and_kept)
{
    // The first value is 15 characters with a dash and cannot be base64. The second decodes to
    // exactly one block, so it is only refused for what it decrypts to.
    for (const char* value : {"PeerSecret-7391", "AAAAAAAAAAAAAAAAAAAAAA=="}) {
        SCOPED_TRACE(value);
        vars v;
        v.pass = "old";
        log_capture log;
        v.parse(std::string("Pass ") + value + "\n");
        // The earlier text must not survive: an owner would otherwise go on using a password the
        // file no longer holds.
        EXPECT_EQ(v.pass, "") << "not set";
        EXPECT_EQ(log.text(), "cfg: value of [Pass] does not decrypt, taken as not set and kept as it is\n");
        EXPECT_TRUE(v.keep);
        const std::string line = std::string("\nPass                 ") + value + "\n";
        EXPECT_NE(v.format().find(line), std::string::npos) << v.format();
        v.parse(std::string("Pass ") + value + "\n");
        // The first message has its phrase at position 21 and is 74 characters long, so a search
        // from 60 can only find a second message.
        EXPECT_EQ(log.text().find("does not decrypt", 60), std::string::npos) << "logged once";

        // The unreadable value is written back only while the variable is empty; a new text takes
        // its place in the next save.
        v.pass = "new";
        const std::string out = v.format();
        EXPECT_EQ(out.find(value), std::string::npos) << "a text set since replaces it";
        vars w;
        w.parse(out);
        EXPECT_EQ(w.pass, "new");
    }
}

TEST(cfg_text, lists_unknown_types_and_nosave)
{
    std::vector<std::string> seen;
    uint32_t hidden = 1;
    cfg_table t;
    // Without a reading function the line "Empty x" is passed over, and a writing function that
    // returns false for item 0 produces no line, not even the key.
    t["Empty"] = cfg_bind_list(nullptr, [](uint32_t, std::string&) { return false; });
    // A list that cannot be written is marked nosave by the binder itself.
    t["ReadOnly"] = cfg_bind_list([&](const std::string& v) { seen.push_back(v); }, nullptr);
    t["Hidden"] = cfg_bind_u32(hidden, CFGF_nosave);
    cfg_entry odd;
    // A type the code does not know is skipped when read and written as a remark, so the key still
    // shows in the file.
    odd.type = 42;
    t["Odd"] = odd;
    EXPECT_EQ(t["ReadOnly"].flags, CFGF_nosave);
    EXPECT_EQ(t["Empty"].flags, 0u);

    cfg_parse_text("ReadOnly a\nHidden 9\nReadOnly b c\nEmpty x\nOdd 1\n", t);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b c"}));
    EXPECT_EQ(hidden, 9u);
    std::string out;
    cfg_format_text(out, t);
    EXPECT_EQ(out, "Odd                  # unknown type 42\n\n");
}

TEST(cfg_text, long_lines_are_skipped_and_the_parse_goes_on)
{
    log_capture logs;
    vars v;
    // The key and its blank take 4 bytes, so this line is exactly at the limit and must be read.
    std::string at_limit = "Str " + std::string(cfg_max_line - 4, 'x');
    v.parse("U8 1\n" + at_limit + "\nU16 " + std::string(cfg_max_line, '0') + "\nU32 3\n");
    EXPECT_EQ(v.u8, 1);
    EXPECT_EQ(v.str.size(), cfg_max_line - 4);
    // The skipped digits are all zeros, so a line cut to the limit would have stored 0 instead of
    // leaving 7.
    EXPECT_EQ(v.u16, 7);     // the line of 1024 bytes and more
    EXPECT_EQ(v.u32, 3u);    // a later line still applies
    EXPECT_EQ(logs.text(), "cfg: line 3 is too long, skipped\n");
}

TEST(cfg_text, values_are_written_whole_while_their_line_fits)
{
    log_capture logs;
    vars v;
    // The key column takes 21 bytes, and 21 + 1002 = 1023 is the longest line the reader accepts.
    v.str = std::string(1002, 'a');     // over the old 512-byte buffer, line of 1023
    v.raw = std::string(600, 'b');      // 1200 hex digits: too long
    // Written as it stands, the second half would be read back as a line of its own.
    v.text_bytes = "one\nTextBytes forged";
    std::string out = v.format();
    EXPECT_NE(out.find("Str                  " + v.str + "\n"), std::string::npos);
    // A value that cannot be written whole loses its line, key included. A shortened value would
    // be read back as if it were the real one.
    EXPECT_EQ(out.find("Raw"), std::string::npos);
    EXPECT_EQ(out.find("TextBytes"), std::string::npos);
    EXPECT_TRUE(logs.contains("cfg: value of [Raw] is too long, not written\n"));
    EXPECT_TRUE(logs.contains("cfg: value of [TextBytes] holds a line break, not written\n"));

    vars w;
    w.parse(out);
    EXPECT_EQ(w.str, v.str);
}

// Texts the reader would pass over (empty) or cut (leading blanks) come back
// whole; texts it reads as they stand are written as before, and files
// written before, with the key alone for an empty text, still read as they
// did: the variable keeps its value.
TEST(cfg_text, empty_and_blank_texts_come_back_and_older_files_read_as_before)
{
    // The mark \e stands for nothing and only shields what follows: it gives an empty text
    // something to read and keeps leading blanks from being skipped. A leading tab needs no mark
    // because its own escape already begins with a backslash.
    struct row {
        std::string text;
        const char* line; // the value as written
    } rows[] = {
        {"", "\\e"},
        {" ", "\\e "},
        {"  two", "\\e  two"},
        {"\tx", "\\tx"},
        {"x ", "x "},
        {"$NICK", "$NICK"},       // a default
        {"\\e", "\\\\e"},         // the mark's own letters
        {"\\", "\\\\"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("[" + r.text + "]");
        vars v;
        v.str = r.text;
        std::u16string wide;
        ASSERT_TRUE(utf8_to_utf16(r.text, wide));
        std::string item;
        // The wide text is formatted as item 0 of a list and must give the same characters as the
        // plain string entry.
        ASSERT_TRUE(cfg_format_wstring(wide, 0, item));
        EXPECT_EQ(item, r.line);
        std::string out = v.format();
        EXPECT_NE(out.find("\nStr                  " + std::string(r.line) + "\n"), std::string::npos) << out;

        vars w;
        // A preset other than the empty text, since a skipped line would otherwise look like an
        // empty one read correctly.
        w.str = "default";
        w.parse(out);
        EXPECT_EQ(w.str, r.text);
        std::u16string back = u"default";
        cfg_wstring_parse(back, item);
        EXPECT_EQ(back, wide);
    }

    // A key alone leaves the preset, extra blanks before the value are dropped, and an unknown
    // escape such as \q keeps its backslash.
    struct old {
        const char* text;
        const char* want;
    } olds[] = {
        {"Str\n", "default"},
        {"Str                  \n", "default"},
        {"Str   two\n", "two"},
        {"Str a\\qb\n", "a\\qb"},
    };
    for (const auto& o : olds) {
        vars w;
        w.str = "default";
        w.parse(o.text);
        EXPECT_EQ(w.str, o.want) << o.text;
    }
}
