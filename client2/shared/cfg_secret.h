#pragma once

// Encrypted values of the configuration file (CFG_secret): the text padded
// to whole 16-byte blocks (PKCS #7), encrypted with AES-256-CBC under the
// owner's 32-byte value key and a zero initialisation vector, then base64.
// Both programs read each other's values, so they share the key; the form
// only keeps the values out of plain sight and is no protection against
// anyone who can read the program's settings.

#include <string>

// The longest text whose encrypted value can be read back: 239 bytes pad
// to 240, the most that the decryptor accepts (255 decoded bytes, whole
// blocks).
constexpr size_t cfg_secret_max = 239;

// The default of the value-key setting: the 32 bytes that every installed
// program has used, so that files written before stay readable.
const std::string& cfg_default_value_key();

// Overwrites the text's bytes in a way the compiler cannot drop, for
// buffers that held a password in the clear.
void secret_wipe(std::string& s);

// False, with a log line, when the text is longer than cfg_secret_max or the
// key is not 32 bytes; `out` is then unchanged.
bool cfg_value_encrypt(const std::string& text, std::string& out, const std::string& key);
// False when the text is not such a value or its padding is wrong; `out` is
// then unchanged.
bool cfg_value_decrypt(const std::string& base64, std::string& out, const std::string& key);
