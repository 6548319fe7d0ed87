#pragma once

// Text forms of IPv6 addresses and prefixes.

#include <cstddef>
#include <cstdint>
#include <string>

struct ip6_prefix {
    uint8_t addr[16] = {}; // network order
    uint8_t len = 0;       // 0-128
};

// Writes the address as lower-case "%hx" groups with the first longest run
// of two or more zero groups as "::" (no dotted IPv4 tail). Returns `buf`,
// or null when `size` is below 64.
const char* ip6_format(const uint8_t addr[16], char* buf, size_t size);

// The standard text form; ip6_format's when the standard conversion fails,
// empty when both fail.
std::string ip6_to_text(const uint8_t addr[16]);

// Fills `out` with the first `prefixlen` bits of `addr`, the rest zero.
// A length above 128 asserts and fills nothing.
void ip6_apply_prefix(const uint8_t addr[16], int prefixlen, ip6_prefix* out);

// "address/len".
std::string ip6_prefix_to_text(const ip6_prefix& prefix);
