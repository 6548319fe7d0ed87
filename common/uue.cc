#include "common/uue.h"

#include <cstdint>

#include "common/log.h"

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0-63 for alphabet characters, 64 for "=", 255 for anything else.
struct decode_table {
    uint8_t v[256];
    constexpr decode_table() : v()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = 255;
        for (int i = 0; i < 64; ++i)
            v[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
        v[static_cast<uint8_t>('=')] = 64;
    }
};
constexpr decode_table table;

} // namespace

size_t uue_encoded_size(size_t n) { return (n + 2) / 3 * 4; }

void uue_encode(const void* data, size_t n, char* out)
{
    auto* in = static_cast<const uint8_t*>(data);
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = alphabet[(v >> 6) & 63];
        *out++ = alphabet[v & 63];
    }
    if (i < n) {
        uint32_t v = uint32_t(in[i]) << 16;
        if (i + 1 < n)
            v |= uint32_t(in[i + 1]) << 8;
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = i + 1 < n ? alphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
}

std::string uue_encode(const std::string& data)
{
    std::string out(uue_encoded_size(data.size()), '\0');
    uue_encode(data.data(), data.size(), out.data());
    return out;
}

size_t uue_decoded_size(const char* text, size_t n)
{
    size_t pad = 0;
    while (pad < n && pad < 3 && text[n - 1 - pad] == '=')
        ++pad;
    return n / 4 * 3 - (n % 4 ? 0 : pad);
}

bool uue_decode(const char* text, size_t len, void* out)
{
    if (!ASSERT(len && ! (len % 4)))
        return len == 0;
    auto* o = static_cast<uint8_t*>(out);
    size_t i = 0;
    // Whole groups of four alphabet characters.
    for (; i < len; i += 4) {
        uint8_t a = table.v[static_cast<uint8_t>(text[i])];
        uint8_t b = table.v[static_cast<uint8_t>(text[i + 1])];
        uint8_t c = table.v[static_cast<uint8_t>(text[i + 2])];
        uint8_t d = table.v[static_cast<uint8_t>(text[i + 3])];
        if ((a | b | c | d) & 0xC0)
            break;
        uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | d;
        *o++ = static_cast<uint8_t>(v >> 16);
        *o++ = static_cast<uint8_t>(v >> 8);
        *o++ = static_cast<uint8_t>(v);
    }
    if (i == len)
        return true;
    // The last group: a "=" in its second, third or fourth place ends the
    // data, and only "=" may follow; at most three characters remain.
    uint32_t v = 0;
    size_t k = 0;
    for (; k < 4; ++k) {
        uint8_t x = table.v[static_cast<uint8_t>(text[i + k])];
        if (x == 255 || (x == 64 && k == 0))
            return false;
        if (x == 64)
            break;
        v |= uint32_t(x) << (18 - 6 * k);
    }
    size_t end = i + k;
    if (len - end > 3)
        return false;
    for (size_t j = end; j < len; ++j)
        if (text[j] != '=')
            return false;
    if (k >= 2)
        *o++ = static_cast<uint8_t>(v >> 16);
    if (k >= 3)
        *o++ = static_cast<uint8_t>(v >> 8);
    return true;
}

bool uue_decode(const std::string& text, std::string& out)
{
    if (text.size() % 4)
        return false;
    std::string r(uue_decoded_size(text.data(), text.size()), '\0');
    if (!uue_decode(text.data(), text.size(), r.data()))
        return false;
    out = std::move(r);
    return true;
}
