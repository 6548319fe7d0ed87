#pragma once

// Byte buffers that hold a password, or may: the messages that carry one and
// the buffers of the pipes and layers that such a message passes through. A
// byte string that must grow moves to a larger block and gives the old one
// back to the heap with what it held; these functions move it by hand and
// wipe the old block, and wipe what they consume, so that no freed block
// keeps a copy. A buffer that already has the room stays where it is, at
// no extra cost.

#include "common/msg.h"

#include <cstddef>

// Overwrites `n` bytes at `p` in a way the compiler cannot drop.
void buf_wipe(void* p, size_t n);
// Makes room for `n` more bytes behind the end of `b`.
void buf_reserve_wiped(bytes& b, size_t n);
// Appends `n` bytes at `data`.
void buf_append_wiped(bytes& b, const char* data, size_t n);
// Removes the first `n` bytes; the bytes that moved leave no second copy
// behind the new end.
void buf_erase_front_wiped(bytes& b, size_t n);
// Wipes and empties `b`, keeping its block for reuse.
void buf_clear_wiped(bytes& b);
