#pragma once

// Test helper: byte fixtures written as hex text ("01 00 ff"); blanks and
// line breaks between digit pairs are ignored.

#include <string>

std::string hex_bytes(const char* text);
std::string hex_bytes(const std::string& text);
// The bytes as upper-case hex pairs separated by blanks, for readable failures.
std::string to_hex(const std::string& data);
// Lower-case hex pairs without separators, as published vectors, command
// lines and key logs write them.
std::string lower_hex(const std::string& data);
