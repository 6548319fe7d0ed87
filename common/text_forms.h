#pragma once

// Text forms shared by the configuration file, the logs and the protocols:
// IPv4 addresses, IPv4 socket addresses, client ids, GUIDs and four-part
// version numbers. Parsers return false and leave their output unchanged on
// any failure.

#include <netinet/in.h>

#include <cstdint>
#include <string>

// "%u.%u.%u.%u" of an address in host byte order, most significant byte first.
std::string ip4_to_text(uint32_t addr);
// Exactly four decimal numbers of at most 255 separated by dots and nothing
// after them; the result is in host byte order.
bool ip4_from_text(const std::string& text, uint32_t& addr);

// "a.b.c.d:port" of an IPv4 socket address (both fields in network byte order).
std::string sockaddr_to_text(const sockaddr_in& sa);

// A client id is a 9-digit number shown as three groups of three digits:
// 123045006 reads "123-045-006".
std::string client_id_to_text(uint32_t id);

// The 36-character text of a 16-byte GUID in the memory order of a Windows
// GUID (the first three fields little-endian), upper-case hexadecimal.
// False when `guid` is not 16 bytes long.
bool guid_to_text(const std::string& guid, std::string& text);
// The reverse; upper- and lower-case digits are accepted, braces are not.
bool guid_from_text(const std::string& text, std::string& guid);

// The value of one hexadecimal digit of either case, or -1 for any other
// character.
int hex_value(char c);

// "a.b.c.d", "a,b,c,d", "a.b.c" or "a,b,c" (tried in this order; a
// three-part number gets 0 as its fourth part). Text after the last number is
// not checked, so "1.2.3.4-beta" reads 1.2.3.4.
bool version4_parse(const std::string& text, uint32_t v[4]);

// The length of the well-formed UTF-8 sequence at `s` (at most `n` bytes
// long) with its code point in `cp`, or 0: no ASCII byte (a sequence of
// one), no overlong forms, no surrogates, nothing above U+10FFFF.
size_t utf8_length(const unsigned char* s, size_t n, uint32_t& cp);

// A text from outside (a nickname, a network's name, a server's text) as it
// may reach a terminal or a log: control characters (C0, DEL and C1, which
// start a terminal's escape sequences) and bytes that are not UTF-8 show as
// "\xNN" (C1 characters as "\u00NN"); with `escape_backslash` a backslash
// shows as "\\" too, so that the escapes read back unambiguously. Other
// UTF-8 passes unchanged.
std::string text_printable(const std::string& text, bool escape_backslash);
