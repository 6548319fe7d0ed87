/*
 * Converts addresses, ids, GUIDs and versions to and from text and makes arbitrary text printable.
 * The dotted forms share one number scanner that moves a caller's pointer forward, so each caller
 * decides whether text left over after the last number is an error. The parsers work on local
 * copies and store the result only on success. The escaping routine relies on utf8_length to tell
 * well-formed sequences from stray bytes.
 */
#include "common/text_forms.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

void put_escape(std::string& out, const char* form, unsigned value)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, form, value);
    out += buf;
}

// One unsigned decimal number as "%u" reads it (leading blanks skipped),
// except that a sign is refused and a value past 2^32 - 1 fails instead of
// wrapping, so "10.0.0.4294967296" cannot read as 10.0.0.0.
bool scan_u32(const char*& p, uint32_t& out)
{
    while (*p && isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (!isdigit(static_cast<unsigned char>(*p)))
        return false;
    uint64_t v = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + uint32_t(*p - '0');
        // Checked after every digit, so v stays far below the 64-bit limit however long the digit
        // run is.
        if (v > UINT32_MAX)
            return false;
        ++p;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

// Scans `count` numbers separated by `sep`; false unless all convert.
bool scan_numbers(const char*& p, char sep, int count, uint32_t* out)
{
    for (int i = 0; i < count; ++i) {
        // A separator is expected before every number but the first. p moves even on a mismatch,
        // so it is meaningful only after success.
        if (i && *p++ != sep)
            return false;
        if (!scan_u32(p, out[i]))
            return false;
    }
    return true;
}

// Where each GUID byte's two digits sit in the text.
constexpr int guid_pos[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
constexpr int guid_dash[4] = {8, 13, 18, 23};

} // namespace

// Returns the length, 2 to 4, of the multi-byte sequence at s, or 0 when it is malformed or ASCII.
// s[0] is read before n is looked at, so n must be at least 1. cp may hold a partial value after a
// failure. For C3 A9 the lead byte gives 3, and 3 << 6 | 0x29 is U+00E9.
size_t utf8_length(const unsigned char* s, size_t n, uint32_t& cp)
{
    unsigned char c = s[0];
    size_t len;
    uint32_t min;
    if (c >= 0xc2 && c <= 0xdf) {
        len = 2, min = 0x80, cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        len = 3, min = 0x800, cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (size_t i = 1; i < len; i++) {
        if ((s[i] & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3f);
    }
    // Refuses overlong forms, surrogates and values past the Unicode range: E0 80 80 decodes to 0,
    // below the three-byte minimum of 0x800.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return len;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string ip4_to_text(uint32_t a)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return buf;
}

bool ip4_from_text(const std::string& text, uint32_t& addr)
{
    const char* p = text.c_str();
    uint32_t n[4];
    // Comparing with the string's full size refuses trailing text and also an embedded NUL, at
    // which the scan stops early.
    if (!scan_numbers(p, '.', 4, n) || p != text.c_str() + text.size())
        return false;
    for (uint32_t v : n)
        if (v > 255)
            return false;
    addr = n[0] << 24 | n[1] << 16 | n[2] << 8 | n[3];
    return true;
}

std::string sockaddr_to_text(const sockaddr_in& sa)
{
    char buf[24];
    snprintf(buf, sizeof buf, ":%u", ntohs(sa.sin_port));
    return ip4_to_text(ntohl(sa.sin_addr.s_addr)) + buf;
}

std::string client_id_to_text(uint32_t id)
{
    char buf[16];
    // 1234567 becomes 001-234-567. The first group grows to four digits for ids from 1000000000
    // up, which still fits the buffer.
    snprintf(buf, sizeof buf, "%03u-%03u-%03u", id / 1000000, id % 1000000 / 1000, id % 1000);
    return buf;
}

bool guid_to_text(const std::string& guid, std::string& text)
{
    if (guid.size() != 16)
        return false;
    static const char digits[] = "0123456789ABCDEF";
    // Starts as all dashes, so the four positions that no digit overwrites are already right.
    std::string t(36, '-');
    for (int i = 0; i < 16; ++i) {
        auto b = static_cast<uint8_t>(guid[i]);
        // guid_pos reverses the first three groups: leading bytes 00 11 22 33 print as 33221100.
        t[guid_pos[i]] = digits[b >> 4];
        t[guid_pos[i] + 1] = digits[b & 15];
    }
    text = std::move(t);
    return true;
}

bool guid_from_text(const std::string& text, std::string& guid)
{
    if (text.size() != 36)
        return false;
    for (int d : guid_dash)
        if (text[d] != '-')
            return false;
    std::string g(16, '\0');
    for (int i = 0; i < 16; ++i) {
        // hex_value takes both cases, so lower-case text is accepted although the writer emits
        // capitals.
        int hi = hex_value(text[guid_pos[i]]);
        int lo = hex_value(text[guid_pos[i] + 1]);
        if (hi < 0 || lo < 0)
            return false;
        g[i] = static_cast<char>(hi << 4 | lo);
    }
    guid = std::move(g);
    return true;
}

bool version4_parse(const std::string& text, uint32_t v[4])
{
    static const struct {
        char sep;
        int count;
    } forms[] = {{'.', 4}, {',', 4}, {'.', 3}, {',', 3}};
    for (auto& f : forms) {
        uint32_t n[4] = {0, 0, 0, 0};
        const char* p = text.c_str();
        if (scan_numbers(p, f.sep, f.count, n)) {
            memcpy(v, n, sizeof n);
            return true;
        }
    }
    return false;
}

std::string text_printable(const std::string& text, bool escape_backslash)
{
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        if (c == '\\' && escape_backslash) {
            // Doubling a real backslash keeps it distinct from the escapes written below.
            out += "\\\\";
            i++;
        } else if (c < 0x20 || c == 0x7f) {
            put_escape(out, "\\x%02x", c);
            i++;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            i++;
        } else {
            uint32_t cp = 0;
            size_t len = utf8_length(s + i, n - i, cp);
            if (len == 0) {
                put_escape(out, "\\x%02x", c);
                // Only one byte is consumed, so decoding resumes at the next byte and a valid
                // sequence after a stray byte survives.
                i++;
            } else if (cp <= 0x9f) {
                // U+0080 to U+009F are well-formed UTF-8 but control characters, so they are
                // escaped by code point rather than by byte.
                put_escape(out, "\\u%04x", cp);
                i += len;
            } else {
                out.append(text, i, len);
                i += len;
            }
        }
    }
    return out;
}
