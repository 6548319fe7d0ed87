#pragma once

// Test helper: hand-made frames. Each builder fills in the lengths and the
// IPv4 header checksum, so a test states only what it is about and then
// breaks single bytes on purpose.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "netlib2/nethdr.h"

using frame = std::vector<uint8_t>;

// "45 00 1c" -> bytes; spaces and line breaks are ignored.
frame hex(const std::string& text);
frame cat(std::initializer_list<frame> parts);
// n bytes counting up from `first`.
frame filler(size_t n, uint8_t first = 0);

// Ethernet II from 02:00:00:00:00:02 to 02:00:00:00:00:01.
frame eth(uint16_t type, const frame& payload);
// An IPv4 header of 20 bytes (or more with `options`) in front of `payload`.
frame ip4(uint8_t proto, const frame& payload, uint16_t frag = 0, const frame& options = {});
frame ip6(uint8_t next, const frame& payload);
// UDP with a length field of 8 + payload and checksum 0.
frame udp(uint16_t sport, uint16_t dport, const frame& payload);
// TCP with a 20-byte header (data offset 5).
frame tcp(const frame& payload);

// A frame to parse: owns its bytes at an exact-size heap block, so a read
// past the end is caught by AddressSanitizer.
class parsed {
public:
    explicit parsed(const frame& f, uint16_t ether_type = 0);
    ~parsed();
    parsed(const parsed&) = delete;
    parsed& operator=(const parsed&) = delete;

    bool ok;
    nethdr h;
    uint8_t* base;
    size_t size;
    // Offset of a pointer into the frame, or -1 for null.
    long off(const uint8_t* p) const { return p ? long(p - base) : -1; }
};
