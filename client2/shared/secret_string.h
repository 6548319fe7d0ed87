#pragma once

// secret_string: a password kept in UTF-8 that leaves no copy of itself in
// freed memory. A std::string that takes a longer text moves to a larger
// block and gives the old one back to the heap as it was; one that takes a
// shorter text keeps the old one's end behind its new end. This one wipes
// its whole block (and its inline room) before it takes another text, is
// moved from or goes, so a copy that is merged over, replaced or dropped
// holds nothing. It reads as a const std::string&; raw() is for the
// settings binders, which wipe what they replace themselves.

#include <string>
#include <string_view>

// Puts `from` into `to` over `to`'s old text wiped, its whole block and
// inline room: what `to` gives up holds nothing. `from` must not lie in
// `to`.
void secret_assign(std::string& to, std::string_view from);

class secret_string {
public:
    secret_string() = default;
    secret_string(std::string_view text) { assign(text); }
    secret_string(const char* text) : secret_string(std::string_view(text)) {}
    secret_string(const std::string& text) : secret_string(std::string_view(text)) {}
    secret_string(std::string&& text) noexcept { take(text); }
    secret_string(const secret_string& other) { assign(other.s_); }
    secret_string(secret_string&& other) noexcept { take(other.s_); }
    ~secret_string() { wipe(); }

    secret_string& operator=(const secret_string& other);
    secret_string& operator=(secret_string&& other) noexcept;
    secret_string& operator=(const std::string& text);
    secret_string& operator=(std::string&& text) noexcept;
    secret_string& operator=(const char* text);

    operator const std::string&() const { return s_; }
    const std::string& str() const { return s_; }
    std::string& raw() { return s_; }
    bool empty() const { return s_.empty(); }
    size_t size() const { return s_.size(); }
    const char* data() const { return s_.data(); }
    const char* c_str() const { return s_.c_str(); }
    // Wipes the text and empties it, keeping its block.
    void clear();

    friend bool operator==(const secret_string& a, const secret_string& b) { return a.s_ == b.s_; }
    friend bool operator==(const secret_string& a, const std::string& b) { return a.s_ == b; }
    friend bool operator==(const secret_string& a, const char* b) { return a.s_ == b; }

private:
    void wipe();
    void assign(std::string_view text);
    void take(std::string& text) noexcept;

    std::string s_;
};
