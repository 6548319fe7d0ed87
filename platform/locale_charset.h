#pragma once

// The user's character set, which stands in for the "ANSI code page": the
// codeset of the locale that the environment names (LC_ALL, LC_CTYPE, LANG),
// read without changing the process's own locale. Conversions go through
// iconv; a text it cannot convert is reported, and the caller falls back.

#include <string>

// "UTF-8", "ISO-8859-1", "ANSI_X3.4-1968" (the C locale's ASCII); read once.
const std::string& locale_charset();
bool locale_is_utf8();

// UTF-16 (host order) to the locale's set and back; false on a character
// that the other side cannot hold or an invalid sequence. `out` is replaced.
bool locale_from_utf16(const char16_t* text, size_t n, std::string& out);
bool locale_to_utf16(const char* text, size_t n, std::u16string& out);
