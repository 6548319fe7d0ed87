#pragma once

// ARP for IPv4 over Ethernet (RFC 826): the 28-byte packet read into fields
// and written back, and whole Ethernet II frames built from them. Writing
// over a received packet keeps the frame's buffer and length, which is how
// answers are made in place.

#include <cstddef>
#include <cstdint>

constexpr size_t arp_packet_len = 28;
// Ethernet II header and the packet; the link pads it to 60 bytes.
constexpr size_t arp_frame_len = 14 + arp_packet_len;

constexpr uint16_t ARP_request = 1;
constexpr uint16_t ARP_reply = 2;

// Addresses are numbers: 10.0.0.1 is 0x0a000001.
struct arp_packet {
    uint16_t htype = 1;      // Ethernet
    uint16_t ptype = 0x0800; // IPv4
    uint8_t hlen = 6;
    uint8_t plen = 4;
    uint16_t op = ARP_request;
    uint8_t sha[6] = {};
    uint32_t spa = 0;
    uint8_t tha[6] = {};
    uint32_t tpa = 0;
};

// Reads the 28 bytes at `p`; the caller has checked that they are there
// (a parsed frame's l3..l3_end for an ARP frame).
void arp_read(const uint8_t* p, arp_packet* out);

// Writes the 28 bytes at `p`.
void arp_write(const arp_packet* a, uint8_t* p);

// Writes an Ethernet II frame from `src` to `dst` carrying `a` at `buf`,
// which needs arp_frame_len bytes; returns arp_frame_len.
size_t arp_build_frame(const uint8_t dst[6], const uint8_t src[6], const arp_packet* a, uint8_t* buf);

// True for a packet of Ethernet and IPv4 addresses, the only kind answered.
inline bool arp_is_ip4_ether(const arp_packet& a)
{
    return a.htype == 1 && a.ptype == 0x0800 && a.hlen == 6 && a.plen == 4;
}
