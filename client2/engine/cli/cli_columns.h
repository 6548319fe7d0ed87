#pragma once

// How wide a text shows in a terminal, so that the columns of `list` line up
// whatever script a nickname is written in. A character takes two columns
// when it is East Asian wide or full-width (CJK, Hangul, full-width forms,
// most emoji), none when it only combines with the one before it (accents
// given as their own character, variation selectors, joiners), and one
// otherwise. The ranges are the client's own table, so that the columns do
// not depend on the process's locale or on what the C library knows of
// Unicode.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The columns of one character (a code point).
int cli_char_columns(uint32_t cp);

// The columns of a UTF-8 text; a byte that is not part of a well-formed
// sequence counts one column.
size_t cli_text_columns(std::string_view text);

// The text cut to at most `columns` columns, never inside a character, and
// filled with blanks to exactly `columns`: a character that would cross the
// edge is left out, so that a wide one at the edge gives way to a blank.
std::string cli_pad_columns(std::string_view text, size_t columns);
