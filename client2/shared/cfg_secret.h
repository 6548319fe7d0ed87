#pragma once

// Encrypted values of the configuration file (CFG_secret): the text padded
// to whole 16-byte blocks (PKCS #7), encrypted with AES-256-CBC under the
// owner's 32-byte value key and a zero initialisation vector, then base64.
// Both programs read each other's values, so they share the key; the form
// only keeps the values out of plain sight and is no protection against
// anyone who can read the program's settings. The form has no check of its
// own: a value is taken when its padding is right and its text is UTF-8
// without a zero byte, which a password always is, so most damaged values
// and values of another key are refused, but not all (about one damaged
// block in ten thousand passes).
//
// The sealed values of the files that only the engine reads (a peer's own
// settings) carry a check instead, and any length up to cfg_sealed_max.

#include <string>

// The longest text whose encrypted value can be read back: 239 bytes pad
// to 240, the most that the decryptor accepts (255 decoded bytes, whole
// blocks).
constexpr size_t cfg_secret_max = 239;

// The longest text that a sealed value keeps: above the 768 bytes of UTF-8
// that the longest password a window takes (256 UTF-16 units) can make, and
// far below the 1 MiB that a file of the configuration folder may have.
constexpr size_t cfg_sealed_max = 1024;

// The default of the value-key setting: the 32 bytes that every installed
// program has used, so that files written before stay readable.
const std::string& cfg_default_value_key();

// Overwrites the text's bytes in a way the compiler cannot drop, for
// buffers that held a password in the clear.
void secret_wipe(std::string& s);

// Whether cfg_value_decrypt would give the text back: at most
// cfg_secret_max bytes of UTF-8 without a zero byte. A password that is
// not is refused where it would be kept in a settings file.
bool cfg_secret_storable(const std::string& text);

// False, with a log line, when the text is not storable (above) or the key
// is not 32 bytes; `out` is then unchanged.
bool cfg_value_encrypt(const std::string& text, std::string& out, const std::string& key);
// False when the text is not such a value, its padding is wrong, or what it
// decrypts to is not UTF-8 or holds a zero byte (damaged, or another key's);
// `out` is then unchanged.
bool cfg_value_decrypt(const std::string& base64, std::string& out, const std::string& key);

// A sealed value, in binary: a random 16-byte initialisation vector, the
// text padded as above and encrypted with AES-256-CBC, and an HMAC-SHA256
// of the two. The cipher's and the check's keys are derived from the value
// key (HMAC-SHA256 under it of a label each), so one setting serves both
// forms. False, with a log line, when the text is longer than
// cfg_sealed_max or the key is not 32 bytes; `out` is then unchanged.
bool cfg_value_seal(const std::string& text, std::string& out, const std::string& key);
// False when the value is not one or its check fails (damaged, or sealed
// under another value key); `out` is then unchanged.
bool cfg_value_unseal(const std::string& sealed, std::string& out, const std::string& key);
