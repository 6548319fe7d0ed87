#pragma once

// The built-in English texts: tarnell_en.lng as the build compiled it in.

#include <cstddef>

extern const unsigned char lng_builtin_file[];
extern const size_t lng_builtin_file_size;
