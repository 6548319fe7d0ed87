#pragma once

// IPv4 addresses and masks between the layer's host-order numbers (first
// octet most significant) and rtnetlink's 4 bytes in network order.

#include <cstdint>
#include <string>

inline std::string ip4_net_order(uint32_t a) { return {char(a >> 24), char(a >> 16), char(a >> 8), char(a)}; }

// 0 for anything but 4 bytes.
inline uint32_t ip4_host_order(const std::string& b)
{
    if (b.size() != 4)
        return 0;
    return uint32_t(uint8_t(b[0])) << 24 | uint32_t(uint8_t(b[1])) << 16 | uint32_t(uint8_t(b[2])) << 8
        | uint32_t(uint8_t(b[3]));
}

inline uint32_t ip4_prefix_mask(unsigned len)
{
    return len == 0 ? 0 : len >= 32 ? 0xFFFFFFFFu : 0xFFFFFFFFu << (32 - len);
}

// A contiguous mask's prefix length; false for one with holes.
inline bool ip4_mask_prefix(uint32_t mask, uint8_t& len)
{
    len = 0;
    while (len < 32 && (mask & (0x80000000u >> len)))
        ++len;
    return len == 32 || (mask << len) == 0;
}
