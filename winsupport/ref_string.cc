/*
 * Holds text in reference-counted heap blocks that several strings share until one of them writes.
 * Assigning raw text builds a new block, while assigning another string shares its block. append
 * and writable_buffer go through reserve, which first gives the string a block of its own. When
 * memory runs out the string is left with a null block, which reads as empty, so its former text
 * is gone.
 */
#include "winsupport/ref_string.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "winsupport/format.h"
#include "winsupport/text_convert.h"

namespace {

template <class Ch>
size_t text_length(const Ch* s)
{
    size_t n = 0;
    if (s)
        while (s[n])
            ++n;
    return n;
}

size_t round_up(size_t v, size_t step) { return (v + step - 1) / step * step; }

} // namespace

template <class Ch>
size_t CRefString<Ch>::new_capacity(size_t length)
{
    size_t c = length + 1 > 16 ? length + 1 : 16;
    return round_up(c, 16);
}

template <class Ch>
size_t CRefString<Ch>::copy_capacity(size_t needed)
{
    if (needed < 0x10000)
        return round_up(needed > 16 ? needed : 16, 16);
    return round_up(needed, 0x10000);
}

template <class Ch>
size_t CRefString<Ch>::grow_capacity(size_t current, size_t requested)
{
    // Doubling keeps repeated appends cheap: from 16, a request for 100 passes 32 and 64 and ends
    // at 128. Large blocks grow in whole multiples of 0x10000 instead, so from 16 a request for
    // 40000 stops doubling at 32768 and gets 65536.
    if (requested >= 0x10000)
        return round_up(requested, 0x10000);
    size_t c = current ? current : 1;
    while (c < requested && c < 32768)
        c *= 2;
    return c < requested ? 0x10000 : c;
}

template <class Ch>
typename CRefString<Ch>::block* CRefString<Ch>::empty_block()
{
    // One per character width for the whole process; its count starts high
    // and is never brought to freeing, so it lives until exit.
    static block* empty = [] {
        block* b = make(16);
        if (b)
            b->refs = 1 << 30;
        return b;
    }();
    return empty;
}

template <class Ch>
typename CRefString<Ch>::block* CRefString<Ch>::make(size_t capacity)
{
    // The capacity does not count the terminator, hence the extra character: a text of exactly
    // `capacity` characters still fits.
    void* p = malloc(sizeof(block) + (capacity + 1) * sizeof(Ch));
    if (!p)
        return nullptr;
    block* b = new (p) block;
    // 0 means one owner, because the count holds only the further ones. release frees the block
    // when the count drops below 0, and reserve works in place only at 0.
    b->refs = 0;
    b->capacity = capacity;
    b->length = 0;
    b->chars()[0] = 0;
    return b;
}

template <class Ch>
void CRefString<Ch>::add_ref(block* b)
{
    if (b && b != empty_block())
        b->refs.fetch_add(1);
}

template <class Ch>
void CRefString<Ch>::release(block* b)
{
    if (!b || b == empty_block())
        return;
    if (b->refs.fetch_sub(1) - 1 < 0) {
        b->~block();
        free(b);
    }
}

template <class Ch>
const Ch* CRefString<Ch>::c_str() const
{
    static const Ch none[1] = {0};
    return b_ ? b_->chars() : none;
}

template <class Ch>
bool CRefString<Ch>::reserve(size_t needed)
{
    if (b_ && b_ != empty_block() && b_->refs.load() == 0) {
        if (b_->capacity >= needed)
            return true;
        size_t cap = grow_capacity(b_->capacity, needed);
        void* p = realloc(b_, sizeof(block) + (cap + 1) * sizeof(Ch));
        if (!p) {
            // A failed realloc leaves the old block allocated, so it has to be given back here.
            release(b_);
            b_ = nullptr;
            return false;
        }
        b_ = static_cast<block*>(p);
        b_->capacity = cap;
        return true;
    }
    // Shared (or the common empty block, or none): copy on write.
    size_t len = length();
    // Keeps the whole text even when less is asked for: 20 characters and a request for 5 give 21,
    // which copy_capacity rounds to 32.
    size_t want = needed > len + 1 ? needed : len + 1;
    block* nb = make(copy_capacity(want));
    if (nb && len) {
        memcpy(nb->chars(), b_->chars(), (len + 1) * sizeof(Ch));
        nb->length = len;
    }
    release(b_);
    b_ = nb;
    return nb != nullptr;
}

template <class Ch>
void CRefString<Ch>::assign(const Ch* text)
{
    assign(text, text_length(text));
}

template <class Ch>
void CRefString<Ch>::assign(const Ch* text, size_t n)
{
    if (!text || n == 0) {
        release(b_);
        b_ = empty_block();
        return;
    }
    // The text may lie inside our own block, which the release frees.
    block* nb = make(new_capacity(n));
    if (nb) {
        memcpy(nb->chars(), text, n * sizeof(Ch));
        nb->chars()[n] = 0;
        nb->length = n;
    }
    release(b_);
    b_ = nb;
}

template <class Ch>
void CRefString<Ch>::assign(const CRefString& o)
{
    if (b_ == o.b_)
        return;
    add_ref(o.b_);
    release(b_);
    b_ = o.b_;
}

template <class Ch>
void CRefString<Ch>::append(const Ch* text)
{
    append(text, text_length(text));
}

template <class Ch>
void CRefString<Ch>::append(const Ch* text, size_t n)
{
    if (!text || n == 0)
        return;
    // Text inside our own block moves when the block grows: keep its
    // offset instead of the pointer.
    bool inside = b_ && text >= b_->chars() && text <= b_->chars() + b_->length;
    size_t offset = inside ? static_cast<size_t>(text - b_->chars()) : 0;
    size_t len = length();
    if (!reserve(len + n))
        return;
    // reserve has carried the old text over to the new block, so the offset still finds the same
    // characters there.
    const Ch* src = inside ? b_->chars() + offset : text;
    memmove(b_->chars() + len, src, n * sizeof(Ch));
    b_->length = len + n;
    b_->chars()[len + n] = 0;
}

template <class Ch>
void CRefString<Ch>::append(const CRefString& o)
{
    if (!o.b_)
        return;
    // Appending a string to itself: the block may be shared by both and is
    // copied before the write, so hold our own reference meanwhile.
    CRefString keep(o);
    append(keep.c_str(), keep.length());
}

template <class Ch>
void CRefString<Ch>::append_number(int32_t v)
{
    if (v < 0) {
        const Ch minus[2] = {Ch('-'), 0};
        append(minus, 1);
        // Widened before the sign is turned, since -2147483648 has no positive counterpart in 32
        // bits.
        append_number(static_cast<uint64_t>(-static_cast<int64_t>(v)));
        return;
    }
    append_number(static_cast<uint64_t>(v));
}

template <class Ch>
void CRefString<Ch>::append_number(uint32_t v)
{
    append_number(static_cast<uint64_t>(v));
}

template <class Ch>
void CRefString<Ch>::append_number(uint64_t v)
{
    Ch digits[24];
    size_t n = winsupport_u64_to_text(v, digits, sizeof digits / sizeof digits[0]);
    append(digits, n);
}

template <class Ch>
bool CRefString<Ch>::format(const Ch* fmt, ...)
{
    // First into a small stack buffer; when that was short, once more into
    // a block of the exact size.
    Ch small[256];
    va_list ap;
    va_start(ap, fmt);
    size_t n = winsupport_vformat(small, sizeof small / sizeof small[0], fmt, ap);
    va_end(ap);
    if (n < sizeof small / sizeof small[0]) {
        assign(small, n);
        return b_ != nullptr;
    }
    block* nb = make(new_capacity(n));
    if (!nb) {
        release(b_);
        b_ = nullptr;
        return false;
    }
    // The first pass used up the argument list, so it is started again. The old block is released
    // only after this pass, because the format or an argument may point into it.
    va_start(ap, fmt);
    size_t m = winsupport_vformat(nb->chars(), n, fmt, ap);
    va_end(ap);
    nb->length = m < n ? m : n - 1;
    release(b_);
    b_ = nb;
    return true;
}

// A negative count means up to the end. "abcdef" with start 2 and count 3 gives "cde"; a start at
// or past the end gives an empty string.
template <class Ch>
CRefString<Ch> CRefString<Ch>::substring(size_t start, ptrdiff_t count) const
{
    size_t len = length();
    if (start >= len)
        return CRefString(static_cast<const Ch*>(nullptr), 0);
    size_t n = len - start;
    if (count >= 0 && static_cast<size_t>(count) < n)
        n = static_cast<size_t>(count);
    return CRefString(c_str() + start, n);
}

template <class Ch>
ptrdiff_t CRefString<Ch>::find_last(const Ch* text) const
{
    size_t n = text_length(text);
    size_t len = length();
    if (n == 0 || n > len)
        return -1;
    const Ch* s = c_str();
    for (size_t i = len - n + 1; i-- > 0;)
        if (memcmp(s + i, text, n * sizeof(Ch)) == 0)
            return static_cast<ptrdiff_t>(i);
    return -1;
}

template <class Ch>
ptrdiff_t CRefString<Ch>::find(const Ch* text, size_t from) const
{
    size_t len = length();
    if (from > len)
        return -1;
    ptrdiff_t r = winsupport_find(c_str() + from, len - from, text, text_length(text));
    return r < 0 ? -1 : r + static_cast<ptrdiff_t>(from);
}

template <class Ch>
CRefString<Ch> CRefString<Ch>::directory_part() const
{
    const Ch slash[2] = {Ch('/'), 0};
    ptrdiff_t p = find_last(slash);
    if (p < 0)
        return CRefString(static_cast<const Ch*>(nullptr), 0);
    // The slash is kept: "/a/b.txt" has its last one at 2 and gives "/a/".
    return substring(0, p + 1);
}

template <class Ch>
void CRefString<Ch>::trim_leading_blanks()
{
    const Ch* s = c_str();
    size_t i = 0, len = length();
    while (i < len && (s[i] == Ch(' ') || (s[i] >= Ch(9) && s[i] <= Ch(13))))
        ++i;
    if (i == 0)
        return;
    assign(CRefString(s + i, len - i));
}

// The caller writes at most n characters and then calls set_length, which stores the length and
// the terminator. By then the block belongs to this string alone, so other strings that shared it
// keep their text. The pointer holds until the string next changes; it is null when memory ran
// out.
template <class Ch>
Ch* CRefString<Ch>::writable_buffer(size_t n)
{
    if (!reserve(n > length() ? n : length()))
        return nullptr;
    return b_->chars();
}

// Writes into the block as it stands, without copying a shared one, so it belongs after
// writable_buffer. The common empty block is left alone because other empty strings use it too. A
// length beyond the capacity is cut to it.
template <class Ch>
void CRefString<Ch>::set_length(size_t n)
{
    if (!b_ || b_ == empty_block())
        return;
    if (n > b_->capacity)
        n = b_->capacity;
    b_->length = n;
    b_->chars()[n] = 0;
}

template class CRefString<char16_t>;
template class CRefString<char>;

CRefStringA winsupport_from_wide(const char16_t* text)
{
    CRefStringA out;
    size_t n = 0;
    while (text && text[n])
        ++n;
    char small[256];
    size_t r = winsupport_wide_to_narrow(small, sizeof small, text, static_cast<ptrdiff_t>(n));
    // A result of 256 or more did not fit the stack buffer with its terminator, so a second pass
    // writes straight into the string's block. Its size of r + 1 fits because make allocates one
    // character beyond the capacity.
    if (r < sizeof small) {
        out.assign(small, r);
        return out;
    }
    char* buf = out.writable_buffer(r);
    if (!buf)
        return out;
    size_t m = winsupport_wide_to_narrow(buf, r + 1, text, static_cast<ptrdiff_t>(n));
    out.set_length(m <= r ? m : r);
    return out;
}
