#pragma once

// Base64 (RFC 4648 alphabet, "=" padding), used for the configuration file's
// encrypted values and the proxy's Basic authorisation.

#include <cstddef>
#include <string>

// Number of characters that uue_encode writes for n bytes: 4 * ceil(n / 3).
size_t uue_encoded_size(size_t n);
// Writes uue_encoded_size(n) characters to out (no terminator); cannot fail.
void uue_encode(const void* data, size_t n, char* out);
std::string uue_encode(const std::string& data);

// Number of bytes that a valid text of n characters decodes to: 3/4 of n,
// less one for each trailing "=".
size_t uue_decoded_size(const char* text, size_t n);
// Decodes n characters into out, which has room for uue_decoded_size bytes.
// n must be a non-zero multiple of 4 (an empty text asserts and decodes to
// nothing); a character outside the alphabet, a "=" in the first place of a
// group or anything but "=" after the first "=" fails. Never reads past n.
bool uue_decode(const char* text, size_t n, void* out);
// The same into a byte string, which is left unchanged on failure.
bool uue_decode(const std::string& text, std::string& out);
