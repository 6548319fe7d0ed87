#pragma once

// The longest passwords that the clients take, one limit for each kind
// that the window and the command line share, and the words that say it.
// A password over its limit is refused where it is entered, never cut: a
// cut one would make a network, or keep a setting, whose password is not
// the one the user holds.

#include <cstddef>
#include <string>
#include <string_view>

// A network's password (create, join, a network's new password), in bytes
// of UTF-8. The servers' messages carry a text of any length (a varint
// length in a frame of up to 512 KiB), so the limit is the clients' own:
// the command line's password prompt reads a line of at most this many
// bytes, the window's edits take as many, and the engine refuses a longer
// one from any client of its socket (answer 4) before it reaches a server.
constexpr size_t net_password_max = 255;

// The bytes of a UTF-16 text in UTF-8, an unpaired surrogate counted as the
// replacement character (three bytes) that it becomes.
size_t password_utf8_size(std::u16string_view text);

// `format` with its four %u filled for a limit of `max_bytes` bytes of
// UTF-8: the bytes, then how many letters of the English alphabet (one
// byte each), accented letters (two) and Chinese characters (three) fit.
// The format is the program's own or one that a language file gives with
// the same conversions (lng_format_text checks them).
std::string password_limit_words(const std::string& format, size_t max_bytes);
