/*
 * Measures a UTF-16 text in UTF-8 bytes without converting it, and words a byte limit for the
 * user.
 */
#include "client2/shared/password_limits.h"

#include <cstdio>

size_t password_utf8_size(std::u16string_view text)
{
    size_t n = 0;
    for (size_t i = 0; i < text.size(); i++) {
        const char16_t c = text[i];
        if (c < 0x80) {
            n += 1;
        } else if (c < 0x800) {
            n += 2;
        } else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
                   text[i + 1] <= 0xdfff) {
            // A surrogate pair is one character of four bytes; without the extra step its second
            // half would add three more.
            n += 4;
            i++;
        } else {
            n += 3;
        }
    }
    return n;
}

std::string password_limit_words(const std::string& format, size_t max_bytes)
{
    const unsigned bytes = unsigned(max_bytes);
    // This first call only measures. A limit of 255 fills in 255, 255, 127 and 85.
    const int n = std::snprintf(nullptr, 0, format.c_str(), bytes, bytes, bytes / 2, bytes / 3);
    if (n < 0)
        return format;
    // The extra byte holds the terminator that snprintf writes; the resize drops it.
    std::string out(size_t(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format.c_str(), bytes, bytes, bytes / 2, bytes / 3);
    out.resize(size_t(n));
    return out;
}
