#pragma once

// Byte buffers of the pipes that carry passwords (the engine's control
// socket carries the settings record): what a buffer held is wiped once it
// is consumed, and a buffer that must grow moves to its new block by hand,
// so that neither a consumed part nor a freed block keeps a copy.

#include "common/msg.h"

#include <cstddef>

// Appends `n` bytes at `data`.
void buf_append_wiped(bytes& b, const char* data, size_t n);
// Removes the first `n` bytes; the bytes that moved leave no second copy
// behind the new end.
void buf_erase_front_wiped(bytes& b, size_t n);
// Wipes and empties `b`, keeping its block for reuse.
void buf_clear_wiped(bytes& b);
