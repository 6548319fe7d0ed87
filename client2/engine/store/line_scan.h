#pragma once

// Reads the short formatted values of settings lines (domain and network
// state lines) the way the C library's scanf family reads them: a blank in
// the pattern skips any white space (also none), "%d" reads an optionally
// signed decimal number after white space, and every other character must
// match itself. Unlike sscanf it never reads a number that does not fit an
// int and says where it stopped.

#include <cstddef>
#include <initializer_list>
#include <string_view>

class line_scan {
public:
    explicit line_scan(std::string_view text, size_t pos = 0) : text_(text), pos_(pos) {}

    // Consumes the pattern, storing each "%d" in the next output. False
    // when the text does not match or a number does not convert; the
    // position and the outputs already stored stay where they got to.
    bool scan(const char* pattern, std::initializer_list<int*> out = {});

    size_t pos() const { return pos_; }
    void skip(size_t n) { pos_ += n; }
    bool at_end() const { return pos_ >= text_.size(); }
    std::string_view rest() const { return text_.substr(pos_ < text_.size() ? pos_ : text_.size()); }

private:
    bool number(int& v);

    std::string_view text_;
    size_t pos_;
};

// The index of the first occurrence of `c` at or after `from` that no
// backslash escapes (a backslash escapes the character after it), or npos.
size_t find_unescaped(std::string_view text, char c, size_t from = 0);
