#pragma once

// Hexadecimal text of the control socket's commands and answers.

#include "common/msg.h"

#include <string>

// Lower-case hexadecimal, two digits a byte.
std::string hex_of(const bytes& b);
// Reads digits of either case into `out`; false for an odd length or a
// character that is no digit.
bool bytes_of_hex(const std::string& hex, bytes& out);
