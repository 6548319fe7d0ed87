#pragma once

// Text conversions and number texts of the support library. Every function
// that fills a buffer follows one bounded convention: with a destination of
// capacity n, at most n - 1 characters are written and a NUL after them;
// the result is the number of characters written when everything fitted,
// and otherwise (or with no destination) the full length + 1, the capacity
// that would have sufficed. A caller whose result is at least its capacity
// grows the buffer to that size and converts again. A source length of -1
// means "up to the NUL".
//
// "Narrow" is the user's character set (platform/locale_charset.h), which
// stands in for the ANSI code page. No shared state; any thread.

#include <cstddef>
#include <cstdint>

// UTF-16 to the narrow set; a character the set cannot hold makes the whole
// text fall back to one byte per character below 256 and "?" for the rest.
size_t winsupport_wide_to_narrow(char* dst, size_t cap, const char16_t* src, ptrdiff_t len);
// The narrow set to UTF-16; text that cannot be converted is widened byte
// by byte with the byte's sign (0x80 to 0xFF give 0xFF80 to 0xFFFF).
size_t winsupport_narrow_to_wide(char16_t* dst, size_t cap, const char* src, ptrdiff_t len);
// A lone surrogate becomes "?"; a sequence that does not fit is not written
// in part.
size_t winsupport_utf16_to_utf8(char* dst, size_t cap, const char16_t* src, ptrdiff_t len);
// Invalid bytes and five- and six-byte forms give one "?" each (a well-built
// form is consumed whole, else one byte); a four-byte form outside 0x10000
// to 0x10FFFF gives "??".
size_t winsupport_utf8_to_utf16(char16_t* dst, size_t cap, const char* src, ptrdiff_t len);

// Decimal texts without leading zeros; the signed forms put "-" first.
size_t winsupport_u32_to_text(uint32_t v, char* dst, size_t cap);
size_t winsupport_u32_to_text(uint32_t v, char16_t* dst, size_t cap);
size_t winsupport_u64_to_text(uint64_t v, char* dst, size_t cap);
size_t winsupport_u64_to_text(uint64_t v, char16_t* dst, size_t cap);
size_t winsupport_i32_to_text(int32_t v, char16_t* dst, size_t cap);
size_t winsupport_i64_to_text(int64_t v, char16_t* dst, size_t cap);

// Skips blanks and characters 9 to 13, takes one sign, reads decimal digits
// up to the first other character; 0 without a digit. Saturates at the
// 32-bit limits.
int32_t winsupport_parse_int(const char16_t* text);

// First occurrence of the pattern, or -1 (an empty pattern is found at 0).
ptrdiff_t winsupport_find(const char* text, size_t len, const char* pattern, size_t plen);
ptrdiff_t winsupport_find(const char16_t* text, size_t len, const char16_t* pattern, size_t plen);
ptrdiff_t winsupport_find_nocase(const char16_t* text, size_t len, const char16_t* pattern, size_t plen);

// -1, 0 or 1, without regard to case (Latin, Greek and Cyrillic letters);
// embedded NULs compare equal to each other, and a text that begins the
// other is the smaller.
int winsupport_compare_nocase(const char16_t* a, size_t alen, const char16_t* b, size_t blen);
