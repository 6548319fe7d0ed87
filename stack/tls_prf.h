#pragma once

// The TLS 1.0 pseudo-random function: P_MD5 over the first half of the
// secret XOR P_SHA-1 over the second half (the halves share the middle byte
// of an odd-length secret), each keyed with HMAC and fed label || seed.

#include <cstddef>
#include <cstdint>
#include <string_view>

// Fills `out` with `out_len` bytes. False when an HMAC cannot be made.
bool tls_prf(std::string_view secret, std::string_view label, std::string_view seed, uint8_t* out, size_t out_len);
