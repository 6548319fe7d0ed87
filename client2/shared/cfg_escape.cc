/*
 * Turns text into a one-line form and back. Both directions hold their own list of the same seven
 * pairs, in cfg_escape and in unescaped, so the two must change together or a text would not come
 * back as written.
 */
#include "client2/shared/cfg_escape.h"

namespace {

// The character that "\" + n stands for, or 0 when the pair is not an escape.
char unescaped(char n)
{
    switch (n) {
    case 't':
        return '\t';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case ',':
    case '[':
    case '\\':
    case ']':
        return n;
    default:
        return 0;
    }
}

} // namespace

std::string cfg_escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\0':
            return out;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case ',':
        case '[':
        case '\\':
        case ']':
            out += '\\';
            out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}

void cfg_unescape(std::string& text)
{
    // w never passes r, since a pair of two bytes shrinks to one, so the text can be rewritten in
    // place.
    size_t w = 0;
    for (size_t r = 0; r < text.size(); r++) {
        char c = text[r];
        if (c == '\\' && r + 1 < text.size()) {
            if (char plain = unescaped(text[r + 1])) {
                text[w++] = plain;
                // Steps over the pair's second byte, so an escaped backslash followed by n does
                // not become a line feed.
                r++;
                continue;
            }
        }
        text[w++] = c;
    }
    text.resize(w);
}
