/*
 * Turns bytes into lower-case hex text and back. The reader works pair by pair, so an odd length
 * leaves `out` untouched, while a bad digit leaves the bytes decoded before it.
 */
#include "testserver/ts_hex.h"

#include "common/text_forms.h"

std::string hex_of(const bytes& b)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool bytes_of_hex(const std::string& hex, bytes& out)
{
    if (hex.size() % 2)
        return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hex_value(hex[i]);
        int lo = hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<char>(hi << 4 | lo));
    }
    return true;
}
