/*
 * Turns hex text into bytes and bytes into hex text for test fixtures; malformed input throws
 * std::invalid_argument, so a mistyped fixture is not silently shortened.
 */
#include "support/hex.h"

#include "common/text_forms.h"

#include <cctype>
#include <stdexcept>

namespace {

int digit(char c)
{
    int d = hex_value(c);
    if (d < 0)
        throw std::invalid_argument("hex_bytes: bad digit");
    return d;
}

} // namespace

std::string hex_bytes(const char* text)
{
    std::string out;
    // The pending high digit, or -1 between pairs. "01 f" yields byte 1, then ends with 15 pending
    // and throws; empty text gives an empty string.
    int hi = -1;
    for (const char* p = text; *p; p++) {
        if (std::isspace(static_cast<unsigned char>(*p)))
            continue;
        int d = digit(*p);
        if (hi < 0) {
            hi = d;
        } else {
            out.push_back(static_cast<char>(hi << 4 | d));
            hi = -1;
        }
    }
    if (hi >= 0)
        throw std::invalid_argument("hex_bytes: odd digit count");
    return out;
}

std::string hex_bytes(const std::string& text) { return hex_bytes(text.c_str()); }

std::string to_hex(const std::string& data)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that byte ff gives indexes 15 and 15, not a negative one.
    for (unsigned char c : data) {
        if (!out.empty())
            out.push_back(' ');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string lower_hex(const std::string& data)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : data) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}
