/*
 * Checks TLS 1.0 handshake messages byte by byte: the ClientHello that is written, and the
 * ServerHello, ServerKeyExchange and Diffie-Hellman group that are accepted or refused. Small
 * helpers build message bodies from their fields, and tables pair bodies that pass with ones
 * spoilt in one place. The row name printed on failure tells which rule broke. No keys or
 * connection are involved.
 */
#include "stack/ssl_messages.h"

#include <gtest/gtest.h>

namespace {

// With an empty session_id the body is 2 + 32 + 1 + 2 + 1 = 38 bytes. The cut rows below rely on
// these offsets: 37 bytes lose the compression byte, 34 end just before the session id length.
// That length is one byte, so session_id must stay below 256 bytes.
bytes server_hello(uint8_t major, uint8_t minor, std::string_view session_id, uint16_t suite, uint8_t compression,
    std::string_view tail = {})
{
    bytes b;
    msg_put_u8(b, major);
    msg_put_u8(b, minor);
    b.append(32, '\x5a');
    msg_put_u8(b, uint8_t(session_id.size()));
    b.append(session_id);
    msg_put_u16(b, suite);
    msg_put_u8(b, compression);
    b.append(tail);
    return b;
}

// The two-byte length goes in front, high byte first: "ppp" becomes 00 03 70 70 70. v must be
// shorter than 65536 bytes.
bytes vec16(std::string_view v)
{
    bytes b;
    msg_put_u16(b, uint16_t(v.size()));
    b.append(v);
    return b;
}

// A big-endian number of len bytes with the given top and last bytes.
bytes big(size_t len, uint8_t top, uint8_t last)
{
    bytes b(len, '\0');
    b[0] = char(top);
    b[len - 1] = char(last);
    return b;
}

} // namespace

TEST(ssl_messages, client_hello_is_41_bytes_without_extensions)
{
    bytes random(32, '\x11');
    bytes msg;
    ssl_append_hs(msg, SSL_hs_client_hello, ssl_client_hello_body(random));
    // The length 0x29 is 41: version 2, random 32, empty session id 1, suite list 4, compression
    // list 2. The literals need explicit sizes because they contain zero bytes.
    bytes want("\x01\x00\x00\x29\x03\x01", 6);
    want += random;
    want += bytes("\x00\x00\x02\x00\x3a\x01\x00", 7);
    EXPECT_EQ(msg, want);
}

TEST(ssl_messages, server_hello_checks)
{
    // The ClientHello offers no extensions, so even an empty extensions block must be refused.
    struct row {
        const char* name;
        bytes body;
        bool ok;
    } rows[] = {
        {"plain", server_hello(3, 1, "", 0x3a, 0), true},
        {"32-byte session id is ignored", server_hello(3, 1, bytes(32, '\x07'), 0x3a, 0), true},
        {"other suite", server_hello(3, 1, "", 0x39, 0), false},
        {"compression", server_hello(3, 1, "", 0x3a, 1), false},
        {"version 3.2", server_hello(3, 2, "", 0x3a, 0), false},
        {"version 3.0", server_hello(3, 0, "", 0x3a, 0), false},
        {"extensions block", server_hello(3, 1, "", 0x3a, 0, bytes("\x00\x00", 2)), false},
        {"one byte after compression", server_hello(3, 1, "", 0x3a, 0, "x"), false},
        {"cut short", server_hello(3, 1, "", 0x3a, 0).substr(0, 37), false},
        {"session id longer than body", server_hello(3, 1, "", 0x3a, 0).substr(0, 34) + "\xff", false},
    };
    for (const row& r : rows) {
        bytes random;
        EXPECT_EQ(ssl_parse_server_hello(r.body, random), r.ok) << r.name;
        // The random is compared for accepted bodies only; what a refused one leaves there is not
        // fixed.
        if (r.ok) {
            EXPECT_EQ(random, bytes(32, '\x5a')) << r.name;
        }
    }
}

TEST(ssl_messages, server_key_exchange_checks)
{
    // The three values must fill the body exactly, here 5 + 3 + 4 = 12 bytes.
    struct row {
        const char* name;
        bytes body;
        bool ok;
    } rows[] = {
        {"three values", vec16("ppp") + vec16("g") + vec16("yy"), true},
        {"empty generator", vec16("ppp") + vec16("") + vec16("yy"), false},
        {"empty public value", vec16("ppp") + vec16("g") + vec16(""), false},
        {"byte left over", vec16("ppp") + vec16("g") + vec16("yy") + "x", false},
        {"signature behind", vec16("ppp") + vec16("g") + vec16("yy") + vec16("sig"), false},
        {"value cut short", vec16("ppp") + vec16("g") + "\x00\x05yy", false},
        {"empty", "", false},
    };
    for (const row& r : rows) {
        ssl_server_dh dh;
        EXPECT_EQ(ssl_parse_server_kx(r.body, dh), r.ok) << r.name;
        if (r.ok) {
            EXPECT_EQ(dh.p, "ppp");
            EXPECT_EQ(dh.g, "g");
            EXPECT_EQ(dh.ys, "yy");
        }
    }
}

TEST(ssl_messages, weak_groups_are_refused)
{
    bytes p1024 = big(128, 0x80, 0x01); // 2^1023 + 1
    // p - 2 is 2^1023 - 1, a 7f followed by 127 bytes of ff, so subtracting 2 borrows through
    // every byte.
    bytes p1024_minus_2 = big(128, 0x80, 0x00);
    p1024_minus_2[127] = '\xff';
    for (int i = 1; i < 127; i++)
        p1024_minus_2[i] = '\xff';
    p1024_minus_2[0] = '\x7f';
    // Generators from 2 to p - 2 pass; 0, 1, p - 1 and anything from p up do not.
    struct row {
        const char* name;
        bytes p;
        bytes g;
        bool ok;
    } rows[] = {
        {"1024 bits, g 2", p1024, "\x02", true},
        {"leading zero bytes are not bits", bytes(4, '\0') + p1024, bytes("\x00\x02", 2), true},
        {"1023 bits", big(128, 0x7f, 0x01), "\x02", false},
        {"even prime", big(128, 0x80, 0x02), "\x02", false},
        {"g 1", p1024, "\x01", false},
        {"g 0", p1024, bytes(1, '\0'), false},
        {"g p-2 (borrow through the middle)", p1024, p1024_minus_2, true},
        {"g p-1", p1024, big(128, 0x80, 0x00), false},
        {"g p", p1024, p1024, false},
        {"g longer than p", p1024, "\x01" + p1024, false},
        {"3072 bits", big(384, 0xff, 0xff), "\x02", true},
        {"g p-2 without borrow", big(384, 0xff, 0xff), big(384, 0xff, 0xfd), true},
        {"g p-1 without borrow", big(384, 0xff, 0xff), big(384, 0xff, 0xfe), false},
    };
    for (const row& r : rows)
        EXPECT_EQ(ssl_dh_group_acceptable(r.p, r.g), r.ok) << r.name;
}
