#pragma once

// Builds a whole DHCP frame: Ethernet II, IPv4, UDP and BOOTP with options.

#include <cstddef>
#include <cstdint>

// One option; code 0 (pad) and 255 (end) take one byte in the frame and
// ignore `len` and `value`.
struct dhcp_option {
    uint8_t code = 0;
    uint8_t len = 0;
    const void* value = nullptr;
};

// Addresses and the fields marked "as stored" are copied byte for byte, so
// they are given in network order.
struct dhcp_data {
    uint8_t dst_mac[6] = {};
    uint8_t src_mac[6] = {};
    uint32_t src_ip = 0; // as stored
    uint32_t dst_ip = 0; // as stored
    uint32_t op = 0;     // 1 is a request (port 68 to 67), else a reply (67 to 68)
    uint32_t xid = 0;    // written big-endian
    uint16_t flags = 0;  // as stored
    uint32_t ciaddr = 0; // as stored
    uint32_t yiaddr = 0; // as stored
    uint32_t giaddr = 0; // as stored
    uint8_t chaddr[6] = {};
    // Ended by an entry of code 255, which writes the end option.
    const dhcp_option* options = nullptr;
};

// Frames longer than this do not fit an Ethernet link with a 1500-byte MTU.
constexpr size_t dhcp_frame_max = 1514;

// `*size` is the buffer's size on entry. Without a buffer, stores the
// frame's length in `*size` and returns true. With a buffer smaller than
// the frame, stores the length and returns false. A frame longer than
// dhcp_frame_max bytes gives false and leaves `*size` alone. Otherwise
// builds the frame (IP and UDP checksums included), stores its length and
// returns true.
bool dhcp_build_frame(const dhcp_data* data, uint8_t* buf, size_t* size);
