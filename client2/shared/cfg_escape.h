#pragma once

// Value escaping of the typed configuration file, also used by the chat logs
// and the language file: tab, line feed, carriage return, ",", "[", "\" and
// "]" become "\t", "\n", "\r", "\,", "\[", "\\" and "\]", so an escaped text
// never breaks a line and never ends a bracketed or comma-separated field.

#include <string>

// The text ends at its first zero byte.
std::string cfg_escape(const std::string& text);
// Undoes exactly the seven pairs above; a backslash before any other
// character, or at the end, stays as it is.
void cfg_unescape(std::string& text);
