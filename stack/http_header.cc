/*
 * Picks apart the head of an HTTP/1.x response in the caller's buffer. http_split_lines cuts it
 * into views, of which the first is the status line for http_parse_status; the length and location
 * searches take the same vector and start at index 1. The views point into the caller's bytes, so
 * they hold only while that buffer is unchanged.
 */
#include "stack/http_header.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

} // namespace

bool http_starts_nocase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); i++) {
        char c = s[i];
        // Only `s` is folded, so a capital in `prefix` would never match.
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

bool http_split_lines(std::string_view& range, std::vector<std::string_view>& lines)
{
    lines.clear();
    size_t pos = 0;
    while (pos < range.size()) {
        size_t end = range.find("\r\n", pos);
        size_t term = 2;
        if (end == std::string_view::npos) {
            end = range.find('\n', pos);
            term = 1;
        }
        if (end == std::string_view::npos)
            return false;
        // In "a\r\n\r\nbody" the second pass has pos and end both 3, so 5 bytes go and "body"
        // remains.
        if (end == pos) {
            range.remove_prefix(pos + term);
            return true;
        }
        lines.push_back(range.substr(pos, end - pos));
        pos = end + term;
    }
    return true;
}

bool http_parse_status(std::string_view line, uint32_t& status)
{
    if (!http_starts_nocase(line, "http/1."))
        return false;
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos || line.size() - sp - 1 < 3)
        return false;
    std::string_view code = line.substr(sp + 1, 3);
    if (!is_digit(code[0]) || !is_digit(code[1]) || !is_digit(code[2]))
        return false;
    // For "HTTP/1.1 200 OK" sp is 8, the code sits at 9 to 11 and index 12 must be a space, which
    // refuses "2000".
    if (line.size() > sp + 4 && line[sp + 4] != ' ')
        return false;
    status = uint32_t((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
    return true;
}

bool http_parse_length(const std::vector<std::string_view>& lines, uint32_t& length)
{
    length = 0;
    for (size_t i = 1; i < lines.size(); i++) {
        std::string_view line = lines[i];
        // The name with its colon takes 15 characters, so a header with nothing after it is passed
        // over and the search goes on.
        if (line.size() >= 16 && http_starts_nocase(line, "content-length:")) {
            // Only a plain decimal that fits: a sign or an overflow must not
            // turn into some other length (0 would even mean chunked).
            size_t p = 15;
            while (p < line.size() && is_blank(line[p]))
                p++;
            if (p == line.size() || !is_digit(line[p]))
                return false;
            uint64_t v = 0;
            for (; p < line.size() && is_digit(line[p]); p++) {
                v = v * 10 + uint64_t(line[p] - '0');
                // Checked after each digit, so v stays far too small to overflow 64 bits.
                if (v > UINT32_MAX)
                    return false;
            }
            length = uint32_t(v);
            return true;
        }
        if (line.size() >= 18 && http_starts_nocase(line, "transfer-encoding:"))
            return line.find("chunked") != std::string_view::npos;
    }
    return false;
}

bool http_find_location(const std::vector<std::string_view>& lines, std::string& value)
{
    value.clear();
    for (size_t i = 1; i < lines.size(); i++) {
        std::string_view line = lines[i];
        if (!http_starts_nocase(line, "location:"))
            continue;
        // The blank after the colon is optional; skipping a fixed character
        // instead would cut the first letter off "Location:http://..".
        size_t p = 9;
        while (p < line.size() && is_blank(line[p]))
            p++;
        // A Location of blanks alone is skipped; a later one may still supply the value.
        if (p == line.size())
            continue;
        value.assign(line.substr(p));
        return true;
    }
    return false;
}
