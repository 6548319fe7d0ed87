#pragma once

// The typed text configuration format: one line a key, the key and its
// value separated by tabs or blanks, the value in the form of the key's
// type (cfg_table.h). Lines end in "\n" (a "\r" before it is dropped); a
// UTF-8 byte-order mark at the start of a line is skipped; empty lines and
// lines whose first non-blank character is "#" are comments.

#include "client2/shared/cfg_table.h"

#include <string>
#include <string_view>

// The longest line, not counting its line feed, that the reader takes; the
// writer never writes a longer one.
constexpr size_t cfg_max_line = 1023;

// Applies the text to the table's variables. Unknown keys, values that do
// not convert and lines too long are passed over (the last with a log line)
// and the variable keeps its value; a later line of a key overwrites an
// earlier one, except for CFG_list keys, which get every line. Always true.
bool cfg_parse_text(const std::string& text, cfg_table& table);

// The table as text, in key order, without CFGF_nosave entries. Each line is
// the key left-aligned in a 20-character column, a blank and the value. A
// value whose line would pass cfg_max_line, or that holds a line break, is
// left out with a log line. Always true.
bool cfg_format_text(std::string& out, const cfg_table& table);

// Text values (CFG_string, and the wide texts of cfg_wstring.h) are written
// escaped (cfg_escape.h). The reader passes over a key with nothing after it
// and skips the blanks before a value, so an empty text, or one that begins
// with a blank, would come back as the old value or cut. Such a text is
// written behind this mark, which the escaping never makes (it doubles
// every backslash), so files written before the mark still read as they did.
constexpr std::string_view cfg_text_mark = "\\e";
// The escaped text as it goes on the line: marked when it is empty or
// begins with a blank.
std::string cfg_text_value(std::string escaped);
// The text of a value as the reader took it: the mark dropped, then
// unescaped.
std::string cfg_text_of(std::string_view value);
