#pragma once

// Small text helpers of the user interface: printf into a string, URL
// component decoding, hexadecimal and base64 encoding, and the processor
// kind of the running system. Safe on any thread.

#include <string>

// The formatted text; empty when `format` is null or formatting fails.
std::string ui_str_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Decodes "%" and two hexadecimal digits into their byte, in place; any
// other character, a lone "%" included, stays. "+" stays "+". True when at
// least one escape was decoded.
bool ui_url_decode(std::string& s);

// Two upper-case hexadecimal digits per byte, high half first.
std::string ui_hex_encode(const std::string& bytes);

// Standard base64 with "=" padding and no line breaks.
std::string ui_base64_encode(const std::string& bytes);

// The machine the system runs on: 1 x86 (32-bit), 2 x86-64, 3 Arm64, 0 any
// other or unknown. Read once and kept.
int ui_os_machine_kind();

// The same for a kernel machine name as uname gives it.
int ui_machine_kind_of(const std::string& machine);
