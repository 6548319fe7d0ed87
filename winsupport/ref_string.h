#pragma once

// CRefStringW and CRefStringA: reference-counted, copy-on-write strings of
// UTF-16 and of narrow characters (the locale's character set), the texts of
// the support library. A value is one heap block or null (no string); null
// and empty read alike. Copies share the block; a change to a shared block
// copies it first, so a block that two threads hold is never written.
//
// Growth: a block made from a text gets room for it rounded up to 16
// characters (at least 16); a block with one owner that must grow doubles
// until 32768 characters and then grows in steps of 0x10000, so appending in
// a loop stays linear. A failed allocation leaves the string null.

#include <atomic>
#include <cstddef>
#include <cstdint>

template <class Ch>
class CRefString {
public:
    CRefString() = default;
    CRefString(const Ch* text) { assign(text); }
    CRefString(const Ch* text, size_t n) { assign(text, n); }
    CRefString(const CRefString& o) : b_(o.b_) { add_ref(b_); }
    CRefString(CRefString&& o) noexcept : b_(o.b_) { o.b_ = nullptr; }
    ~CRefString() { release(b_); }
    CRefString& operator=(const CRefString& o)
    {
        assign(o);
        return *this;
    }
    CRefString& operator=(CRefString&& o) noexcept
    {
        if (this != &o) {
            release(b_);
            b_ = o.b_;
            o.b_ = nullptr;
        }
        return *this;
    }
    CRefString& operator=(const Ch* text)
    {
        assign(text);
        return *this;
    }

    bool is_null() const { return !b_; }
    size_t length() const { return b_ ? b_->length : 0; }
    size_t capacity() const { return b_ ? b_->capacity : 0; }
    // Never null: a null string reads as "".
    const Ch* c_str() const;
    // Owners besides the first (0: this string alone holds the block).
    int32_t shared_refs() const { return b_ ? b_->refs.load() : 0; }
    bool shares_with(const CRefString& o) const { return b_ && b_ == o.b_; }

    void assign(const Ch* text);
    void assign(const Ch* text, size_t n);
    void assign(const CRefString& o);
    void append(const Ch* text);
    void append(const Ch* text, size_t n);
    void append(const CRefString& o);
    void append_number(int32_t v);
    void append_number(uint32_t v);
    void append_number(uint64_t v);
    // winsupport_format into the string; false when it cannot be made.
    bool format(const Ch* fmt, ...);

    // `count` characters from `start` (to the end for -1 or too many; empty
    // past the end).
    CRefString substring(size_t start, ptrdiff_t count = -1) const;
    // Position of the last occurrence, or -1.
    ptrdiff_t find_last(const Ch* text) const;
    ptrdiff_t find(const Ch* text, size_t from = 0) const;
    // Up to and including the last '/' (the path separator here); empty
    // when there is none.
    CRefString directory_part() const;
    // Removes leading blanks and characters 9 to 13.
    void trim_leading_blanks();
    // An unshared block with room for `n` characters; write, then call
    // set_length. Null when it cannot be made.
    Ch* writable_buffer(size_t n);
    void set_length(size_t n);

    // Below: the block rules, public for tests and the benchmark.
    static size_t new_capacity(size_t length);
    static size_t copy_capacity(size_t needed);
    static size_t grow_capacity(size_t current, size_t requested);

private:
    struct block {
        std::atomic<int32_t> refs; // additional owners
        size_t capacity;
        size_t length;
        Ch* chars() { return reinterpret_cast<Ch*>(this + 1); }
    };
    static block* empty_block();
    static block* make(size_t capacity);
    static void add_ref(block* b);
    static void release(block* b);
    // Makes the block unshared with room for `needed` characters; false
    // when that fails (the string is then null).
    bool reserve(size_t needed);

    block* b_ = nullptr;
};

using CRefStringW = CRefString<char16_t>;
using CRefStringA = CRefString<char>;

// A narrow string from UTF-16 text, through winsupport_wide_to_narrow.
CRefStringA winsupport_from_wide(const char16_t* text);
