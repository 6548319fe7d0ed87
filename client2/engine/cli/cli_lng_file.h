#pragma once

// The interface's built-in English language file, compiled into the
// command-line client for the words that both clients share.

#include <cstddef>

extern const unsigned char cli_lng_file[];
extern const size_t cli_lng_file_size;
