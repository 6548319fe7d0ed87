#pragma once

// winsupport_format: printf-compatible formatting into a caller's buffer, in
// a narrow form (8-bit text) and a UTF-16 form, with the bounded result of
// text_convert.h (the characters written when everything fitted, else the
// full length + 1).
//
// Each conversion is handed to the C library's snprintf once its size
// prefix is mapped: I (pointer-sized), I32, I64 and w (wide) besides h, hh,
// l, ll, L, j, z and t. Strings and characters are handled here, as the
// conversions of the program's string kinds ask:
// - "s" is the form's own width; "S" (and "ls"/"ws" in the narrow form, "hs"
//   in the wide form) the other width, converted with the user's character
//   set, or as UTF-8 with the "#" flag; "c" and "C" likewise for one
//   character (a wide character becomes at most 512 bytes);
// - "Z" is a counted string (winsupport_ansi_string, or with "w"/"l" in the
//   narrow form and by default in the wide form winsupport_unicode_string);
// - a null string prints as nothing;
// - "p" prints the pointer's full width in upper-case hexadecimal;
// - "n" stores the count so far; floating-point precision stops at 310.
//
// No shared state; any thread. Allocates only for a single conversion
// longer than a kilobyte.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct winsupport_ansi_string {
    uint16_t length; // bytes in use
    uint16_t maximum_length;
    const char* buffer;
};

struct winsupport_unicode_string {
    uint16_t length; // bytes in use (two per unit)
    uint16_t maximum_length;
    const char16_t* buffer;
};

size_t winsupport_format(char* dst, size_t cap, const char* fmt, ...);
size_t winsupport_format(char16_t* dst, size_t cap, const char16_t* fmt, ...);
size_t winsupport_vformat(char* dst, size_t cap, const char* fmt, va_list ap);
size_t winsupport_vformat(char16_t* dst, size_t cap, const char16_t* fmt, va_list ap);
