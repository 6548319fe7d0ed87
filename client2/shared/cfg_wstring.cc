/*
 * Converts text between UTF-8 and UTF-16 and builds the callbacks for wide configuration values on
 * top of that. Loading drops the mark, unescapes and converts last; saving runs the other way,
 * converting first, then escaping and marking. Both converters judge the whole input before they
 * touch the caller's string, so a rejected text leaves the old value standing.
 */
#include "client2/shared/cfg_wstring.h"

#include "client2/shared/cfg_escape.h"
#include "client2/shared/cfg_text.h"

bool utf8_to_utf16(const std::string& in, std::u16string& out)
{
    std::u16string w;
    // One unit a byte is always enough room: even a 4-byte sequence gives just two units.
    w.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        unsigned char c = in[i];
        uint32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if (c >= 0xC2 && c < 0xE0) {
            // C0 and C1 could begin only overlong forms of codes below 0x80, so the range starts
            // at C2 and the overlong test below can leave out n == 2.
            cp = c & 0x1F;
            n = 2;
        } else if (c >= 0xE0 && c < 0xF0) {
            cp = c & 0x0F;
            n = 3;
        } else if (c >= 0xF0 && c < 0xF5) {
            cp = c & 0x07;
            n = 4;
        } else {
            return false;
        }
        // Must come before the loop, which reads the continuation bytes without a bounds check.
        if (i + n > in.size())
            return false;
        for (size_t k = 1; k < n; k++) {
            unsigned char t = in[i + k];
            if ((t & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (t & 0x3F);
        }
        // The first byte alone does not settle the range: ED A0 80 decodes to the surrogate
        // 0xD800, F4 90 80 80 to 0x110000, and both are refused here.
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp < 0xE000))
            return false;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give 0xD83D and lower ten bits
            // 0x200 give 0xDE00.
            cp -= 0x10000;
            w.push_back(static_cast<char16_t>(0xD800 | cp >> 10));
            w.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            w.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    out = std::move(w);
    return true;
}

namespace {

// Calls `put` with each code point of `in`; false at an unpaired surrogate.
template <typename F>
bool utf16_code_points(const std::u16string& in, F put)
{
    for (size_t i = 0; i < in.size(); i++) {
        uint32_t cp = in[i];
        if (cp >= 0xD800 && cp < 0xDC00) {
            if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] >= 0xE000)
                return false;
            // The increment consumes the low half too, so the loop goes on behind the pair.
            cp = 0x10000 + ((cp - 0xD800) << 10 | (in[++i] - 0xDC00));
        } else if (cp >= 0xDC00 && cp < 0xE000) {
            return false;
        }
        put(cp);
    }
    return true;
}

size_t utf8_length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

} // namespace

// The text is measured before it is written, into a block of its exact
// size: the dialogs convert passwords with this, and a string that outgrew
// its block would give the old one, with the password's start in it, back
// to the heap as it is.
bool utf16_to_utf8(const std::u16string& in, std::string& out)
{
    size_t length = 0;
    if (!utf16_code_points(in, [&length](uint32_t cp) { length += utf8_length(cp); }))
        return false;
    out.clear();
    out.reserve(length);
    // The result can be ignored, since the measuring pass has already accepted the same input.
    utf16_code_points(in, [&out](uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | cp >> 18));
            out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    });
    return true;
}

void cfg_wstring_parse(std::u16string& target, const std::string& value)
{
    utf8_to_utf16(cfg_text_of(value), target);
}

bool cfg_format_wstring(const std::u16string& source, uint32_t index, std::string& out)
{
    std::string text;
    // Any index but 0 ends the list, so the key gets at most one line.
    if (index != 0 || !utf16_to_utf8(source, text))
        return false;
    out = cfg_text_value(cfg_escape(text));
    return true;
}
