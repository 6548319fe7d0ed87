#pragma once

// CFG_list callbacks for UTF-16 texts (the user interface's wide strings and
// the engine's pipe name): the file holds the text in UTF-8, escaped.
//
//   table["Win32.IpcPipe"] = cfg_bind_list(
//       [&w](const std::string& v) { cfg_wstring_parse(w, v); }, nullptr);

#include <cstdint>
#include <string>

// Unescapes the value and stores it converted to UTF-16; a value that is not
// valid UTF-8 leaves the text unchanged.
void cfg_wstring_parse(std::u16string& target, const std::string& value);

// Item 0 is the text in UTF-8, escaped; there is no other item, and none
// when the text is not valid UTF-16.
bool cfg_format_wstring(const std::u16string& source, uint32_t index, std::string& out);
