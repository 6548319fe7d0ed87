/*
 * Converts text between UTF-16, UTF-8 and the locale's narrow characters, writes integers as
 * decimal digits, parses them back, and searches and compares text. The conversions and number
 * writers end in one bounded writer, which applies the capacity and computes the result, so they
 * share its truncation behaviour. The narrow conversions hand over to the UTF-8 pair when the
 * locale is UTF-8; otherwise they convert into a temporary string and copy that, or go unit by
 * unit when the locale call fails. Caseless search and comparison share one folding function that
 * works on single UTF-16 units.
 */
#include "winsupport/text_convert.h"

#include <climits>
#include <string>

#include "platform/locale_charset.h"

namespace {

template <class Ch>
size_t length_of(const Ch* s, ptrdiff_t len)
{
    // A null source counts as empty even when a length is given, so the conversion loops never
    // read through it.
    if (!s)
        return 0;
    if (len >= 0)
        return static_cast<size_t>(len);
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// The bounded writer behind every conversion: counts everything, writes
// what fits, and once one unit did not fit writes nothing more.
template <class Ch>
class bounded {
public:
    // Null destination and zero capacity are reduced to the same state here, so the other methods
    // need to test only dst_.
    bounded(Ch* dst, size_t cap) : dst_(cap ? dst : nullptr), cap_(dst ? cap : 0) {}
    // Writes the units of one character whole or not at all.
    void put(const Ch* units, size_t n)
    {
        // The strict comparison keeps one place free for the NUL: with capacity 4, three units fit
        // and a fourth sets full_. Since full_ stays set, a short character after a long one that
        // did not fit is not written either, and the output remains a true prefix.
        if (!full_ && dst_ && written_ + n < cap_) {
            for (size_t i = 0; i < n; ++i)
                dst_[written_ + i] = units[i];
            written_ += n;
        } else {
            full_ = true;
        }
        // Counted whether written or not, because finish() derives the sufficient capacity from
        // it.
        total_ += n;
    }
    void put(Ch c) { put(&c, 1); }
    size_t finish()
    {
        if (dst_)
            dst_[written_] = 0;
        // Truncated example: 1234 into capacity 3 writes "12" and a NUL, and returns 4 + 1 = 5.
        return !full_ && dst_ ? written_ : total_ + 1;
    }

private:
    Ch* dst_;
    size_t cap_;
    size_t written_ = 0;
    size_t total_ = 0;
    bool full_ = false;
};

template <class Ch>
size_t digits_of(uint64_t v, bool negative, Ch* dst, size_t cap)
{
    // The largest 64-bit value has 20 digits, so 24 places are enough; the sign goes straight to
    // the writer.
    Ch d[24];
    int k = 0;
    // Digits come out lowest first, 305 as 5, 0, 3, and are emitted backwards below. Testing after
    // the first round makes zero give "0" and not an empty text.
    do {
        d[k++] = static_cast<Ch>('0' + v % 10);
        v /= 10;
    } while (v);
    bounded<Ch> out(dst, cap);
    if (negative)
        out.put(Ch('-'));
    while (k)
        out.put(d[--k]);
    return out.finish();
}

template <class Ch>
ptrdiff_t find_in(const Ch* text, size_t len, const Ch* pattern, size_t plen, bool nocase);

// Maps one unit to one unit, so folding never changes a length or a position. Anything outside the
// ranges handled here, surrogates included, comes back unchanged.
char16_t fold(char16_t c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<char16_t>(c + 32);
    if (c < 0xC0)
        return c;
    // 0xD7 is the multiplication sign, which sits among the capital letters but has no lower case.
    if (c <= 0xDE && c != 0xD7)
        return static_cast<char16_t>(c + 32);
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs: upper case on the even code in most runs,
        // on the odd one from 0x139 to 0x148 and from 0x179 on.
        bool odd_upper = (c >= 0x139 && c <= 0x148) || c >= 0x179;
        // These codes break the pairing of neighbours: 0x178 has its lower case at 0xFF, outside
        // this block, and the other five are left as they are.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F)
            return c == 0x178 ? char16_t(0xFF) : c;
        bool is_odd = c & 1;
        // A capital's lower case is the next code: 0x100 is even in an even run and gives 0x101,
        // while 0x139 is odd in an odd run and gives 0x13A.
        return is_odd == odd_upper ? static_cast<char16_t>(c + 1) : c;
    }
    // 0x3A2 is an unassigned gap in the Greek capitals.
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return static_cast<char16_t>(c + 32);
    if (c >= 0x410 && c <= 0x42F)
        return static_cast<char16_t>(c + 32);
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 80);
    return c;
}

template <class Ch>
ptrdiff_t find_in(const Ch* text, size_t len, const Ch* pattern, size_t plen, bool nocase)
{
    // Tested before the null check, so an empty pattern is found at 0 even in a null text.
    if (plen == 0)
        return 0;
    if (!text || !pattern || plen > len)
        return -1;
    for (size_t i = 0; i + plen <= len; ++i) {
        size_t k = 0;
        while (k < plen && (nocase ? fold(static_cast<char16_t>(text[i + k])) == fold(static_cast<char16_t>(pattern[k]))
                                   : text[i + k] == pattern[k]))
            ++k;
        if (k == plen)
            return static_cast<ptrdiff_t>(i);
    }
    return -1;
}

size_t copy_bytes_fallback(char* dst, size_t cap, const char16_t* src, size_t n)
{
    bounded<char> out(dst, cap);
    for (size_t i = 0; i < n; ++i)
        out.put(src[i] < 256 ? static_cast<char>(src[i]) : '?');
    return out.finish();
}

} // namespace

size_t winsupport_utf16_to_utf8(char* dst, size_t cap, const char16_t* src, ptrdiff_t len)
{
    size_t n = length_of(src, len);
    bounded<char> out(dst, cap);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = src[i];
        char u[4];
        if (c < 0x80) {
            out.put(static_cast<char>(c));
        } else if (c < 0x800) {
            u[0] = static_cast<char>(0xC0 | (c >> 6));
            u[1] = static_cast<char>(0x80 | (c & 0x3F));
            out.put(u, 2);
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
            // Each surrogate carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra step of i skips the low half, which would otherwise be read again
            // as a lone surrogate.
            uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00u);
            ++i;
            u[0] = static_cast<char>(0xF0 | (cp >> 18));
            u[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            u[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            u[3] = static_cast<char>(0x80 | (cp & 0x3F));
            out.put(u, 4);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out.put('?');
        } else {
            u[0] = static_cast<char>(0xE0 | (c >> 12));
            u[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            u[2] = static_cast<char>(0x80 | (c & 0x3F));
            out.put(u, 3);
        }
    }
    return out.finish();
}

size_t winsupport_utf8_to_utf16(char16_t* dst, size_t cap, const char* src, ptrdiff_t len)
{
    size_t n = length_of(src, len);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    bounded<char16_t> out(dst, cap);
    size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            out.put(static_cast<char16_t>(b));
            ++i;
            continue;
        }
        int extra = b >= 0xFE ? -1 : b >= 0xFC ? 5 : b >= 0xF8 ? 4 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
        bool well_built = extra > 0 && i + static_cast<size_t>(extra) < n;
        for (int k = 1; well_built && k <= extra; ++k)
            well_built = (s[i + static_cast<size_t>(k)] & 0xC0) == 0x80;
        if (!well_built) {
            out.put(u'?');
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte, five for a two-byte form: C3 A9 gives
        // 3, then 3 * 64 + 0x29 = 0xE9.
        uint32_t cp = b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6) | (s[i + static_cast<size_t>(k)] & 0x3F);
        // Moved past the whole form before the validity checks, so each branch below can simply
        // continue.
        i += static_cast<size_t>(extra) + 1;
        // Five- and six-byte forms, overlong forms and encoded surrogates
        // are built right but invalid: one "?" for the whole form.
        if (extra > 3 || (extra == 1 && cp < 0x80) || (extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))) {
            out.put(u'?');
            continue;
        }
        if (extra == 3) {
            if (cp < 0x10000 || cp > 0x10FFFF) {
                const char16_t q[2] = {u'?', u'?'};
                out.put(q, 2);
                continue;
            }
            cp -= 0x10000;
            const char16_t pair[2] = {static_cast<char16_t>(0xD800 + (cp >> 10)),
                                      static_cast<char16_t>(0xDC00 + (cp & 0x3FF))};
            out.put(pair, 2);
            continue;
        }
        out.put(static_cast<char16_t>(cp));
    }
    return out.finish();
}

size_t winsupport_wide_to_narrow(char* dst, size_t cap, const char16_t* src, ptrdiff_t len)
{
    size_t n = length_of(src, len);
    // The length is already resolved, so the UTF-8 conversion gets a count and does not search for
    // the NUL again.
    if (locale_is_utf8())
        return winsupport_utf16_to_utf8(dst, cap, src, static_cast<ptrdiff_t>(n));
    std::string out;
    if (!locale_from_utf16(src, n, out))
        return copy_bytes_fallback(dst, cap, src, n);
    bounded<char> w(dst, cap);
    for (char c : out)
        w.put(c);
    return w.finish();
}

size_t winsupport_narrow_to_wide(char16_t* dst, size_t cap, const char* src, ptrdiff_t len)
{
    size_t n = length_of(src, len);
    if (locale_is_utf8())
        return winsupport_utf8_to_utf16(dst, cap, src, static_cast<ptrdiff_t>(n));
    std::u16string out;
    bounded<char16_t> w(dst, cap);
    if (locale_to_utf16(src, n, out)) {
        for (char16_t c : out)
            w.put(c);
    } else {
        for (size_t i = 0; i < n; ++i)
            w.put(static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(src[i]))));
    }
    return w.finish();
}

size_t winsupport_u32_to_text(uint32_t v, char* dst, size_t cap) { return digits_of(v, false, dst, cap); }
size_t winsupport_u32_to_text(uint32_t v, char16_t* dst, size_t cap) { return digits_of(v, false, dst, cap); }
size_t winsupport_u64_to_text(uint64_t v, char* dst, size_t cap) { return digits_of(v, false, dst, cap); }
size_t winsupport_u64_to_text(uint64_t v, char16_t* dst, size_t cap) { return digits_of(v, false, dst, cap); }

size_t winsupport_i32_to_text(int32_t v, char16_t* dst, size_t cap)
{
    return winsupport_i64_to_text(v, dst, cap);
}

size_t winsupport_i64_to_text(int64_t v, char16_t* dst, size_t cap)
{
    // Negating in unsigned arithmetic keeps the lowest value defined: INT64_MIN becomes
    // 9223372036854775808, which int64_t cannot hold.
    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return digits_of(mag, v < 0, dst, cap);
}

int32_t winsupport_parse_int(const char16_t* text)
{
    if (!text)
        return 0;
    size_t i = 0;
    while (text[i] == u' ' || (text[i] >= 9 && text[i] <= 13))
        ++i;
    bool negative = false;
    if (text[i] == u'+' || text[i] == u'-')
        negative = text[i++] == u'-';
    int64_t v = 0;
    while (text[i] >= u'0' && text[i] <= u'9') {
        v = v * 10 + (text[i++] - u'0');
        // Clamping after every digit keeps v from overflowing however long the number is. The
        // limit is one above INT32_MAX so that "-2147483648" still comes out exactly; a positive
        // value is cut to INT32_MAX at the end.
        if (v > int64_t(INT32_MAX) + 1)
            v = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        v = INT32_MAX;
    return static_cast<int32_t>(v);
}

ptrdiff_t winsupport_find(const char* text, size_t len, const char* pattern, size_t plen)
{
    return find_in(text, len, pattern, plen, false);
}

ptrdiff_t winsupport_find(const char16_t* text, size_t len, const char16_t* pattern, size_t plen)
{
    return find_in(text, len, pattern, plen, false);
}

ptrdiff_t winsupport_find_nocase(const char16_t* text, size_t len, const char16_t* pattern, size_t plen)
{
    return find_in(text, len, pattern, plen, true);
}

int winsupport_compare_nocase(const char16_t* a, size_t alen, const char16_t* b, size_t blen)
{
    size_t n = alen < blen ? alen : blen;
    for (size_t i = 0; i < n; ++i) {
        // The order is that of the folded codes, not of a dictionary: "_" (0x5F) sorts before "A",
        // which is compared as 0x61.
        char16_t x = fold(a[i]), y = fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return alen == blen ? 0 : alen < blen ? -1 : 1;
}
