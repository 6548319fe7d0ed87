#pragma once

// The typed text configuration format: one line a key, the key and its
// value separated by tabs or blanks, the value in the form of the key's
// type (cfg_table.h). Lines end in "\n" (a "\r" before it is dropped); a
// UTF-8 byte-order mark at the start of a line is skipped; empty lines and
// lines whose first non-blank character is "#" are comments.

#include "client2/shared/cfg_table.h"

#include <string>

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
