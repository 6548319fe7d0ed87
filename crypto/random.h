#pragma once

// Random bytes from OpenSSL's generator, for keys, nonces, IVs and jitter.
// Callable from any thread. The program never goes on without the bytes it
// asked for: a generator failure is logged and ends the process.

#include <cstddef>
#include <string>

void random_bytes(void* buf, size_t count);
// Resizes `s` to `count` bytes and fills all of it.
void random_string(std::string& s, size_t count);
