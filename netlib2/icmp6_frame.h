#pragma once

// Builds a whole ICMPv6 frame: Ethernet II, IPv6 and an ICMPv6 message
// followed by neighbour-discovery options.

#include <cstddef>
#include <cstdint>

struct icmp6_data {
    uint8_t dst_mac[6] = {};
    uint8_t src_mac[6] = {};
    uint8_t src_ip[16] = {};
    uint8_t dst_ip[16] = {};
    uint8_t hop_limit = 0;
    // Type, code, checksum field (overwritten) and body; at least 4 bytes.
    const uint8_t* msg = nullptr;
    int32_t msg_len = 0;
    // Options back to back: type, length in units of 8 bytes, value.
    const uint8_t* opts = nullptr;
    int32_t opt_count = 0;
};

constexpr size_t icmp6_frame_max = 1514;

// Same contract as dhcp_build_frame: `*size` is the buffer's size on entry;
// without a buffer the length is stored and the result is true; a smaller
// buffer gets the length and false; a frame above icmp6_frame_max bytes (or
// a malformed description) gives false and leaves `*size` alone.
bool icmp6_build_frame(const icmp6_data* data, uint8_t* buf, size_t* size);
