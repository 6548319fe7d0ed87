/*
 * Formats printf-style text, narrow or UTF-16, into a bounded buffer. Both forms run one template,
 * vformat, which walks the format once, parses each % item into a conversion record and picks a
 * helper by its letter. Numbers go through put_numeric to snprintf; strings and characters go
 * through put_padded, after a conversion in put_other when the argument has the other width.
 * Output ends in a sink that drops what does not fit but goes on counting, so the result still
 * tells the length needed. The argument list travels by pointer, because a helper that reads from
 * it must leave it at the next argument.
 */
#include "winsupport/format.h"

#include <cstdio>
#include <climits>
#include <type_traits>
#include <string>

#include "winsupport/text_convert.h"

namespace {

constexpr int max_float_precision = 310;

enum class size_prefix { none, hh, h, l, ll, L, j, z, t, i32, i64, ptr, w };

// The caller's buffer: writes what fits, counts everything.
template <class Ch>
class sink {
public:
    // A null buffer and a zero capacity both become no buffer with capacity 0, so put just counts
    // and finish writes nothing.
    sink(Ch* dst, size_t cap) : dst_(cap ? dst : nullptr), cap_(dst ? cap : 0) {}
    void put(Ch c)
    {
        // The last slot stays free for the terminator: with cap 4, three units are stored and a
        // fourth is only counted.
        if (len_ + 1 < cap_)
            dst_[len_] = c;
        ++len_;
    }
    size_t count() const { return len_; }
    // Terminates the text and gives the bounded result. With cap 4, "abc" returns 3, while "abcd"
    // leaves "abc" in the buffer and returns 5, so a result of cap or more means cut text. Without
    // a buffer the result is the length + 1, the capacity a second call needs.
    size_t finish()
    {
        if (!dst_)
            return len_ + 1;
        dst_[len_ < cap_ ? len_ : cap_ - 1] = 0;
        return len_ < cap_ ? len_ : len_ + 1;
    }

private:
    Ch* dst_;
    size_t cap_;
    size_t len_ = 0;
};

// For width and precision -1 means not given, which is not the same as 0: "%.0s" prints nothing,
// "%s" the whole string.
struct conversion {
    bool minus = false, plus = false, space = false, hash = false, zero = false;
    int width = -1;
    int precision = -1;
    size_prefix size = size_prefix::none;
};

// Text of one conversion, held in the form's own width, then padded.
template <class Ch>
void put_padded(sink<Ch>& out, const conversion& s, const Ch* text, size_t n)
{
    // The cut comes before the padding is worked out: "%5.2s" with "abc" gives three blanks and
    // "ab". The zero flag plays no part here.
    if (s.precision >= 0 && static_cast<size_t>(s.precision) < n)
        n = static_cast<size_t>(s.precision);
    size_t pad = s.width > 0 && static_cast<size_t>(s.width) > n ? static_cast<size_t>(s.width) - n : 0;
    if (!s.minus)
        for (size_t i = 0; i < pad; ++i)
            out.put(Ch(' '));
    for (size_t i = 0; i < n; ++i)
        out.put(text[i]);
    if (s.minus)
        for (size_t i = 0; i < pad; ++i)
            out.put(Ch(' '));
}

// Converting a string of the other width into this form's width. The "#"
// flag asks for UTF-8 instead of the user's character set.
size_t convert(char* dst, size_t cap, const char16_t* src, size_t n, bool utf8)
{
    return utf8 ? winsupport_utf16_to_utf8(dst, cap, src, static_cast<ptrdiff_t>(n))
                : winsupport_wide_to_narrow(dst, cap, src, static_cast<ptrdiff_t>(n));
}
size_t convert(char16_t* dst, size_t cap, const char* src, size_t n, bool utf8)
{
    return utf8 ? winsupport_utf8_to_utf16(dst, cap, src, static_cast<ptrdiff_t>(n))
                : winsupport_narrow_to_wide(dst, cap, src, static_cast<ptrdiff_t>(n));
}

// Converts into a stack buffer first and goes to the heap only when the result does not fit there.
// The limit serves single characters, which are cut instead of getting a heap buffer.
template <class Ch, class Other>
void put_other(sink<Ch>& out, const conversion& s, const Other* src, size_t n, size_t limit = SIZE_MAX)
{
    Ch small[512];
    size_t r = convert(small, sizeof small / sizeof small[0], src, n, s.hash);
    if (r < sizeof small / sizeof small[0]) {
        put_padded(out, s, small, r);
        return;
    }
    if (r > limit) {
        // A single character never grows past the limit: cut it there.
        put_padded(out, s, small, sizeof small / sizeof small[0] - 1);
        return;
    }
    // r is the full length + 1 here, so the string has room for the text and its terminator, and
    // the second pass normally returns r - 1.
    std::basic_string<Ch> big(r, Ch(0));
    size_t m = convert(big.data(), r, src, n, s.hash);
    put_padded(out, s, big.data(), m < r ? m : r - 1);
}

template <class Ch>
size_t length_of(const Ch* s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// The step through unsigned char keeps a byte above 127 from being sign-extended when Ch is 16
// bits wide.
template <class Ch>
void put_narrow_text(sink<Ch>& out, const char* text, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out.put(static_cast<Ch>(static_cast<unsigned char>(text[i])));
}

// Hands one numeric conversion to snprintf; the text is ASCII in both forms.
template <class Ch, class T>
void put_numeric(sink<Ch>& out, const conversion& s, const char* modifier, char conv, T value)
{
    // The format is rebuilt, with width and precision passed as arguments: "%-8.3d" becomes
    // "%-*.*d" with 8 and 3. At most 12 characters and the terminator go into f. The type of value
    // must match modifier and conv, as snprintf trusts them.
    char f[48];
    int k = 0;
    f[k++] = '%';
    if (s.minus)
        f[k++] = '-';
    if (s.plus)
        f[k++] = '+';
    if (s.space)
        f[k++] = ' ';
    if (s.hash)
        f[k++] = '#';
    if (s.zero)
        f[k++] = '0';
    f[k++] = '*';
    f[k++] = '.';
    f[k++] = '*';
    for (const char* m = modifier; *m;)
        f[k++] = *m++;
    f[k++] = conv;
    f[k] = 0;
    // "*.*" with a negative precision means none, as the format asked.
    int width = s.width < 0 ? 0 : s.width;
    char local[1024];
    // snprintf returns the full length even when it had to cut, so one more call with that length
    // + 1 is enough. On failure the item prints nothing.
    int n = snprintf(local, sizeof local, f, width, s.precision, value);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof local) {
        put_narrow_text(out, local, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    snprintf(big.data(), big.size(), f, width, s.precision, value);
    put_narrow_text(out, big.data(), static_cast<size_t>(n));
}

// Reads one argument of the type that the size prefix names. Reading another type could misplace
// the arguments after it as well.
template <class Ch>
void put_integer(sink<Ch>& out, const conversion& s, char conv, va_list* ap)
{
    bool is_signed = conv == 'd' || conv == 'i';
    switch (s.size) {
    // Small integers arrive promoted to int, so they are read as int and narrowed afterwards:
    // "%hhu" with 300 prints 44.
    case size_prefix::hh:
        if (is_signed)
            put_numeric(out, s, "hh", conv, static_cast<signed char>(va_arg(*ap, int)));
        else
            put_numeric(out, s, "hh", conv, static_cast<unsigned char>(va_arg(*ap, unsigned)));
        return;
    case size_prefix::h:
        if (is_signed)
            put_numeric(out, s, "h", conv, static_cast<short>(va_arg(*ap, int)));
        else
            put_numeric(out, s, "h", conv, static_cast<unsigned short>(va_arg(*ap, unsigned)));
        return;
    // L and w have no meaning of their own for integers and read a plain int, as if there were no
    // prefix.
    case size_prefix::none:
    case size_prefix::i32:
    case size_prefix::w:
    case size_prefix::L:
        if (is_signed)
            put_numeric(out, s, "", conv, va_arg(*ap, int));
        else
            put_numeric(out, s, "", conv, va_arg(*ap, unsigned));
        return;
    case size_prefix::l:
        if (is_signed)
            put_numeric(out, s, "l", conv, va_arg(*ap, long));
        else
            put_numeric(out, s, "l", conv, va_arg(*ap, unsigned long));
        return;
    case size_prefix::ll:
    case size_prefix::i64:
    case size_prefix::j:
        if (is_signed)
            put_numeric(out, s, "ll", conv, va_arg(*ap, long long));
        else
            put_numeric(out, s, "ll", conv, va_arg(*ap, unsigned long long));
        return;
    // The pointer-sized group: t gives snprintf the signed form, z the unsigned one.
    case size_prefix::z:
    case size_prefix::t:
    case size_prefix::ptr:
        if (is_signed)
            put_numeric(out, s, "t", conv, va_arg(*ap, ptrdiff_t));
        else
            put_numeric(out, s, "z", conv, va_arg(*ap, size_t));
        return;
    }
}

template <class Ch>
void put_float(sink<Ch>& out, conversion s, char conv, va_list* ap)
{
    // A precision that was not given stays -1 here, so snprintf applies its own default.
    if (s.precision > max_float_precision)
        s.precision = max_float_precision;
    if (s.size == size_prefix::L)
        put_numeric(out, s, "L", conv, va_arg(*ap, long double));
    else
        put_numeric(out, s, "", conv, va_arg(*ap, double));
}

template <class Ch>
void store_count(const conversion& s, size_t count, va_list* ap)
{
    // The argument is taken even when it is null, so that the next conversion still finds its own.
    void* p = va_arg(*ap, void*);
    if (!p)
        return;
    switch (s.size) {
    case size_prefix::hh:
        *static_cast<signed char*>(p) = static_cast<signed char>(count);
        break;
    case size_prefix::h:
        *static_cast<short*>(p) = static_cast<short>(count);
        break;
    case size_prefix::l:
        *static_cast<long*>(p) = static_cast<long>(count);
        break;
    // These prefixes all store a long long, so the target must be that wide.
    case size_prefix::ll:
    case size_prefix::i64:
    case size_prefix::j:
    case size_prefix::z:
    case size_prefix::t:
    case size_prefix::ptr:
        *static_cast<long long*>(p) = static_cast<long long>(count);
        break;
    default:
        *static_cast<int*>(p) = static_cast<int>(count);
    }
}

// Whether a string or character conversion means the other width: "S"/"C"
// unless a prefix names this form's width, "s"/"c" only with a prefix that
// names the other.
template <class Ch>
bool other_width(char conv, size_prefix size)
{
    // In the narrow form "%S" takes UTF-16 and "%hS" narrow text; in the wide form "%S" takes
    // narrow text and "%lS" UTF-16.
    constexpr bool narrow = sizeof(Ch) == 1;
    bool wide_prefix = size == size_prefix::l || size == size_prefix::w;
    bool narrow_prefix = size == size_prefix::h;
    bool upper = conv == 'S' || conv == 'C';
    if (narrow)
        return upper ? !narrow_prefix : wide_prefix;
    return upper ? !wide_prefix : narrow_prefix;
}

// Each turn of the loop copies one plain character or handles one whole % item. start keeps the
// place of the %, so that an item that makes no sense can be printed as written.
template <class Ch>
size_t vformat(Ch* dst, size_t cap, const Ch* fmt, va_list* ap)
{
    using other = std::conditional_t<sizeof(Ch) == 1, char16_t, char>;
    sink<Ch> out(dst, cap);
    if (!fmt)
        return out.finish();
    const Ch* p = fmt;
    while (*p) {
        if (*p != Ch('%')) {
            out.put(*p++);
            continue;
        }
        const Ch* start = p++;
        conversion s;
        // Flags may come in any order and may repeat. Leading zeros are used up here as the zero
        // flag, so width digits begin with 1 to 9.
        for (;; ++p) {
            if (*p == Ch('-'))
                s.minus = true;
            else if (*p == Ch('+'))
                s.plus = true;
            else if (*p == Ch(' '))
                s.space = true;
            else if (*p == Ch('#'))
                s.hash = true;
            else if (*p == Ch('0'))
                s.zero = true;
            else
                break;
        }
        if (*p == Ch('*')) {
            s.width = va_arg(*ap, int);
            // A negative width argument asks for left alignment: -6 becomes the minus flag and
            // width 6. INT32_MIN has no positive counterpart in an int, so it becomes the maximum.
            if (s.width < 0) {
                s.minus = true;
                s.width = s.width == INT32_MIN ? INT32_MAX : -s.width;
            }
            ++p;
        } else {
            // Past a hundred million the digits stop counting: no width
            // that large fits anywhere.
            for (; *p >= Ch('0') && *p <= Ch('9'); ++p) {
                // The first digit finds the width at -1 and starts from 0. A multiplication
                // happens only up to 100000000, so the result is at most 1000000009 and fits an
                // int.
                int w = s.width < 0 ? 0 : s.width;
                s.width = w > 100000000 ? w : w * 10 + static_cast<int>(*p - Ch('0'));
            }
        }
        if (*p == Ch('.')) {
            ++p;
            // A dot without digits means precision 0. A negative value taken through * stays
            // negative and counts as not given.
            s.precision = 0;
            if (*p == Ch('*')) {
                s.precision = va_arg(*ap, int);
                ++p;
            } else {
                for (; *p >= Ch('0') && *p <= Ch('9'); ++p)
                    s.precision = s.precision > 100000000 ? s.precision : s.precision * 10 + static_cast<int>(*p - Ch('0'));
            }
        }
        switch (*p) {
        case Ch('h'):
            s.size = size_prefix::h;
            if (*++p == Ch('h')) {
                s.size = size_prefix::hh;
                ++p;
            }
            break;
        case Ch('l'):
            s.size = size_prefix::l;
            if (*++p == Ch('l')) {
                s.size = size_prefix::ll;
                ++p;
            }
            break;
        case Ch('L'):
            s.size = size_prefix::L;
            ++p;
            break;
        case Ch('j'):
            s.size = size_prefix::j;
            ++p;
            break;
        case Ch('z'):
            s.size = size_prefix::z;
            ++p;
            break;
        case Ch('t'):
            s.size = size_prefix::t;
            ++p;
            break;
        case Ch('w'):
            s.size = size_prefix::w;
            ++p;
            break;
        case Ch('I'):
            ++p;
            if (p[0] == Ch('3') && p[1] == Ch('2')) {
                s.size = size_prefix::i32;
                p += 2;
            } else if (p[0] == Ch('6') && p[1] == Ch('4')) {
                s.size = size_prefix::i64;
                p += 2;
            } else {
                s.size = size_prefix::ptr;
            }
            break;
        default:
            break;
        }
        Ch conv = *p;
        // The format ended inside an item, so its text is printed as it stands: "50%" gives "50%".
        // The break leaves the outer loop.
        if (!conv) {
            for (const Ch* q = start; q < p; ++q)
                out.put(*q);
            break;
        }
        // The letter is passed before the switch so that the default case prints it too: "%y"
        // comes out as "%y".
        ++p;
        switch (conv) {
        // Flags, width and precision are dropped: "%5%" prints a single %.
        case Ch('%'):
            out.put(Ch('%'));
            break;
        case Ch('c'):
        case Ch('C'): {
            int c = va_arg(*ap, int);
            if (other_width<Ch>(static_cast<char>(conv), s.size)) {
                other o = static_cast<other>(c);
                conversion t = s;
                // Precision does not apply to characters; without this reset "%.0c" would print
                // nothing.
                t.precision = -1;
                put_other(out, t, &o, 1, 512);
            } else {
                Ch ch = static_cast<Ch>(c);
                conversion t = s;
                t.precision = -1;
                put_padded(out, t, &ch, 1);
            }
            break;
        }
        case Ch('s'):
        case Ch('S'):
            if (other_width<Ch>(static_cast<char>(conv), s.size)) {
                const other* str = va_arg(*ap, const other*);
                // A null string still gets its padding: "%5s" gives five blanks.
                if (str)
                    put_other(out, s, str, length_of(str));
                else
                    put_padded(out, s, static_cast<const Ch*>(nullptr), 0);
            } else {
                const Ch* str = va_arg(*ap, const Ch*);
                put_padded(out, s, str, str ? length_of(str) : 0);
            }
            break;
        case Ch('Z'): {
            bool wide = sizeof(Ch) == 1 ? (s.size == size_prefix::w || s.size == size_prefix::l)
                                        : s.size != size_prefix::h;
            if (wide) {
                auto* us = va_arg(*ap, const winsupport_unicode_string*);
                const char16_t* b = us ? us->buffer : nullptr;
                // length counts bytes, so 10 means five UTF-16 units. n bounds the text, not a
                // terminator.
                size_t n = b ? us->length / 2 : 0;
                if constexpr (sizeof(Ch) == 1)
                    put_other(out, s, b ? b : u"", n);
                else
                    put_padded(out, s, b, n);
            } else {
                auto* as = va_arg(*ap, const winsupport_ansi_string*);
                const char* b = as ? as->buffer : nullptr;
                size_t n = b ? as->length : 0;
                if constexpr (sizeof(Ch) == 1)
                    put_padded(out, s, b, n);
                else
                    put_other(out, s, b ? b : "", n);
            }
            break;
        }
        case Ch('d'):
        case Ch('i'):
        case Ch('o'):
        case Ch('u'):
        case Ch('x'):
        case Ch('X'):
            put_integer(out, s, static_cast<char>(conv), ap);
            break;
        case Ch('p'): {
            conversion t = s;
            // The precision supplies the leading zeros and replaces the format's own: with 8-byte
            // pointers 0xBEEF prints as 000000000000BEEF. Dropping # keeps the 0X prefix away.
            t.precision = static_cast<int>(sizeof(void*) * 2);
            t.hash = false;
            put_numeric(out, t, "z", 'X', reinterpret_cast<uintptr_t>(va_arg(*ap, void*)));
            break;
        }
        case Ch('n'):
            // The count includes characters that no longer fitted the buffer.
            store_count<Ch>(s, out.count(), ap);
            break;
        case Ch('e'):
        case Ch('E'):
        case Ch('f'):
        case Ch('F'):
        case Ch('g'):
        case Ch('G'):
        case Ch('a'):
        case Ch('A'):
            put_float(out, s, static_cast<char>(conv), ap);
            break;
        default:
            // Not a conversion: the text stands as written.
            for (const Ch* q = start; q < p; ++q)
                out.put(*q);
        }
    }
    return out.finish();
}

} // namespace

size_t winsupport_vformat(char* dst, size_t cap, const char* fmt, va_list ap)
{
    // Where va_list is an array type, a parameter of that type is really a pointer and &ap would
    // have the wrong type. The copy is a true va_list whose address can be passed on, and the
    // caller's list is not advanced.
    va_list copy;
    va_copy(copy, ap);
    size_t r = vformat(dst, cap, fmt, &copy);
    va_end(copy);
    return r;
}

size_t winsupport_vformat(char16_t* dst, size_t cap, const char16_t* fmt, va_list ap)
{
    va_list copy;
    va_copy(copy, ap);
    size_t r = vformat(dst, cap, fmt, &copy);
    va_end(copy);
    return r;
}

// The arguments must match fmt in type and order, since the format is the sole guide to reading
// them.
size_t winsupport_format(char* dst, size_t cap, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    size_t r = winsupport_vformat(dst, cap, fmt, ap);
    va_end(ap);
    return r;
}

size_t winsupport_format(char16_t* dst, size_t cap, const char16_t* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    size_t r = winsupport_vformat(dst, cap, fmt, ap);
    va_end(ap);
    return r;
}
