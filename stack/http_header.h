#pragma once

// Routines over the header block of an HTTP response, shared by the HTTP
// client pipe and the proxy pipe's reading of a CONNECT answer. They look at
// the caller's bytes without copying them, compare header names without
// regard to letter case, and report failure only through their result.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Whether `s` starts with `prefix`, which is given in lower case, in any
// letter case: header names and the protocol word.
bool http_starts_nocase(std::string_view s, std::string_view prefix);

// The most a reader keeps of a header block (or of a chunk-size line) that
// has not ended yet. Real answers stay far below it; a peer that sends more
// without the blank line is not speaking HTTP, and waiting on would only let
// it grow the buffer without end.
constexpr size_t http_max_head = 65536;

// Empties `lines` and fills it with the lines of `range`, each without its
// terminator. A line ends at the first CR LF, or at the first bare LF when no
// CR LF is left. When the blank line that ends the block is found, the begin
// of `range` moves past it and the result is true. When the range ends
// without a blank line the result is also true but `range` is left as it
// was: an unmoved begin tells the caller the block is still incomplete. A
// last line without any terminator gives false. An empty range gives true and
// no lines.
bool http_split_lines(std::string_view& range, std::vector<std::string_view>& lines);

// The status of a response's first line: "http/1." in any letter case, then
// after the first space exactly three digits followed by a space or the end.
bool http_parse_status(std::string_view line, uint32_t& status);

// Looks at the lines after the status line; the first one that names
// Content-Length or Transfer-Encoding decides. A Content-Length gives true
// with its value (a plain decimal that fits 32 bits); a Transfer-Encoding
// gives true when it names "chunked", with `length` 0, which marks the
// chunked coding. False when neither header is there.
bool http_parse_length(const std::vector<std::string_view>& lines, uint32_t& length);

// The value of the first Location header after the status line.
bool http_find_location(const std::vector<std::string_view>& lines, std::string& value);
