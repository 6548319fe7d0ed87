/*
 * Matches text against a small pattern, with one position that moves forward and carries over from
 * call to call. The free function find_unescaped looks for separators in text that is still
 * escaped.
 */
#include "client2/engine/store/line_scan.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <string>

namespace {

bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

} // namespace

bool line_scan::number(int& v)
{
    while (pos_ < text_.size() && is_space(text_[pos_]))
        pos_++;
    bool neg = false;
    if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+'))
        neg = text_[pos_++] == '-';
    size_t start = pos_;
    int64_t n = 0;
    while (pos_ < text_.size() && isdigit(static_cast<unsigned char>(text_[pos_]))) {
        n = n * 10 + (text_[pos_++] - '0');
        // Checked at each digit, so the 64-bit sum cannot overflow. 2147483648 still passes here
        // because it is valid after a minus; without one, the range check below refuses it.
        if (n > int64_t(INT_MAX) + 1)
            return false;
    }
    if (pos_ == start)
        return false;
    if (neg)
        n = -n;
    if (n > INT_MAX || n < INT_MIN)
        return false;
    v = static_cast<int>(n);
    return true;
}

bool line_scan::scan(const char* pattern, std::initializer_list<int*> out)
{
    auto next = out.begin();
    for (const char* p = pattern; *p; p++) {
        if (is_space(*p)) {
            while (pos_ < text_.size() && is_space(text_[pos_]))
                pos_++;
        } else if (p[0] == '%' && p[1] == 'd') {
            p++;
            // The count is tested first, so a pattern with more "%d" than outputs fails instead of
            // reading past the list.
            if (next == out.end() || !number(**next++))
                return false;
        } else {
            if (pos_ >= text_.size() || text_[pos_] != *p)
                return false;
            pos_++;
        }
    }
    return true;
}

size_t find_unescaped(std::string_view text, char c, size_t from)
{
    for (size_t i = from; i < text.size(); i++) {
        // Steps over the escaped character too: in "a\,b,c" the comma found is at index 4, not 2.
        if (text[i] == '\\')
            i++;
        else if (text[i] == c)
            return i;
    }
    return std::string::npos;
}
