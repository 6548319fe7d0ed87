/*
 * Builds the client's handshake messages and parses the server's, with functions that keep no
 * state between calls. A body that ends too early raises parser::err, which the parse functions
 * turn into false, and expect_end refuses leftover bytes. The group check treats numbers as
 * big-endian byte strings and strips leading zeros so that lengths can be compared first.
 */
#include "stack/ssl_messages.h"

namespace {

std::string_view strip_leading_zeros(std::string_view v)
{
    size_t i = 0;
    while (i < v.size() && v[i] == 0)
        i++;
    return v.substr(i);
}

// Compares two big-endian numbers without leading zero bytes.
int compare_be(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b); // char_traits<char> compares bytes as unsigned
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

size_t bit_length(std::string_view v)
{
    if (v.empty())
        return 0;
    // Whole bytes after the first count 8 bits each, the first only up to its highest set bit: 01
    // 00 gives 8 + 1 = 9.
    size_t bits = (v.size() - 1) * 8;
    for (unsigned top = uint8_t(v[0]); top; top >>= 1)
        bits++;
    return bits;
}

} // namespace

void ssl_put_record_header(uint8_t* rec, uint8_t type, size_t fragment_len)
{
    rec[0] = type;
    rec[1] = ssl_version_major;
    rec[2] = ssl_version_minor;
    rec[3] = uint8_t(fragment_len >> 8);
    rec[4] = uint8_t(fragment_len);
}

void ssl_append_hs(bytes& out, uint8_t type, std::string_view body)
{
    // The 3-byte length goes out as its top byte and then the low 16 bits: 0x012345 becomes 01,
    // then 2345.
    msg_put_u8(out, type);
    msg_put_u8(out, uint8_t(body.size() >> 16));
    msg_put_u16(out, uint16_t(body.size()));
    out.append(body);
}

bytes ssl_client_hello_body(std::string_view client_random)
{
    bytes b;
    msg_put_u8(b, ssl_version_major);
    msg_put_u8(b, ssl_version_minor);
    b.append(client_random);
    msg_put_u8(b, 0); // session id length
    msg_put_u16(b, 2); // cipher suites length
    msg_put_u16(b, ssl_suite);
    msg_put_u8(b, 1); // compression methods length
    msg_put_u8(b, 0); // null compression
    return b;
}

bool ssl_parse_server_hello(std::string_view body, bytes& server_random)
{
    try {
        parser p(body.data(), body.size());
        uint8_t major = msg_get_u8(p);
        uint8_t minor = msg_get_u8(p);
        const uint8_t* random = p.take(ssl_random_len);
        p.take(msg_get_u8(p)); // session id
        uint16_t suite = msg_get_u16(p);
        uint8_t compression = msg_get_u8(p);
        p.expect_end();
        if (major != ssl_version_major || minor != ssl_version_minor || suite != ssl_suite || compression != 0)
            return false;
        // Copied only after the checks have passed, so a refused hello leaves server_random as it
        // was.
        server_random.assign(reinterpret_cast<const char*>(random), ssl_random_len);
        return true;
    } catch (const parser::err&) {
        return false;
    }
}

// The fields are set as they are read, so after false dh may be partly filled. The views stay
// valid only while the bytes behind body do.
bool ssl_parse_server_kx(std::string_view body, ssl_server_dh& dh)
{
    try {
        parser p(body.data(), body.size());
        std::string_view* fields[] = {&dh.p, &dh.g, &dh.ys};
        for (std::string_view* f : fields) {
            uint16_t n = msg_get_u16(p);
            if (n == 0)
                return false;
            *f = std::string_view(reinterpret_cast<const char*>(p.take(n)), n);
        }
        p.expect_end();
        return true;
    } catch (const parser::err&) {
        return false;
    }
}

bool ssl_dh_group_acceptable(std::string_view p, std::string_view g)
{
    p = strip_leading_zeros(p);
    g = strip_leading_zeros(g);
    // The size test comes first because it turns away an empty p, on which back() would be
    // undefined.
    if (bit_length(p) < 1024 || (uint8_t(p.back()) & 1) == 0)
        return false;
    // p - 2 of an odd p of 1024 bits or more: only the last byte can borrow
    // once, and the top byte stays non-zero.
    bytes p_minus_2(p);
    size_t i = p_minus_2.size() - 1;
    unsigned last = uint8_t(p_minus_2[i]);
    p_minus_2[i] = char(uint8_t(last - 2));
    // A last byte of 01 wraps to FF and borrows: zeros before it become FF until a non-zero byte
    // gives one up, as 05 00 01 becomes 04 FF FF. The stripped p starts with a non-zero byte, so
    // the walk ends.
    if (last < 2) {
        while (p_minus_2[--i] == 0)
            p_minus_2[i] = char(0xFF);
        p_minus_2[i] = char(uint8_t(p_minus_2[i]) - 1);
    }
    // The borrow can use up a leading 01, as 01 00 01 becomes 00 FF FF, and compare_be needs that
    // zero gone.
    std::string_view upper = strip_leading_zeros(p_minus_2);
    return compare_be(g, std::string_view("\x02", 1)) >= 0 && compare_be(g, upper) <= 0;
}

bytes ssl_client_kx_body(std::string_view pub)
{
    bytes b;
    msg_put_u16(b, uint16_t(pub.size()));
    b.append(pub);
    return b;
}
