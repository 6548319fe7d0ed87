#pragma once

// CFG_list callbacks for UTF-16 texts (the user interface's wide strings and
// the engine's pipe name): the file holds the text in UTF-8, escaped. The
// strict conversion between UTF-8 and UTF-16 behind them is the program's one
// conversion; the settings items use it for their wide fields too.
//
//   table["Win32.IpcPipe"] = cfg_bind_list(
//       [&w](const std::string& v) { cfg_wstring_parse(w, v); }, nullptr);

#include <cstdint>
#include <string>

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF)
// to UTF-16. False, and `out` unchanged, for any other text.
bool utf8_to_utf16(const std::string& in, std::u16string& out);
// UTF-16 to UTF-8. False, and `out` unchanged, when a surrogate is unpaired.
// The text is written into `out` at its exact size, with no block given up
// on the way (`out` is best empty: a block of its own that is too small is
// given up as it is).
bool utf16_to_utf8(const std::u16string& in, std::string& out);

// Unescapes the value (marked as cfg_text.h says) and stores it converted to UTF-16; a value that is not
// valid UTF-8 leaves the text unchanged.
void cfg_wstring_parse(std::u16string& target, const std::string& value);

// Item 0 is the text in UTF-8, escaped and marked when empty or led by a
// blank (cfg_text_value); there is no other item, and none
// when the text is not valid UTF-16.
bool cfg_format_wstring(const std::u16string& source, uint32_t index, std::string& out);
