#pragma once

// The header descriptor of a parsed frame and the one-pass frame parser.
//
// netlib_parse_frame walks an Ethernet frame (or a bare ARP, IPX or IP
// packet) once and records which headers it found in `mask` and where each
// one lies. Every pointer points into the parsed buffer; the descriptor owns
// nothing, and the parse neither copies nor allocates. It keeps no state, so
// any thread may parse its own buffers.

#include <cstdint>

#include "netlib2/netbuf.h"

// `mask` holds three codes, compared as a whole, and two flags.
// bits 0-3: link framing
constexpr uint16_t NETHDR_eth2 = 0x0001; // Ethernet II
constexpr uint16_t NETHDR_raw = 0x0002;  // 802.3 whose payload starts with FF FF (raw IPX)
constexpr uint16_t NETHDR_llc = 0x0003;  // 802.2 LLC E0 E0 03 (IPX) or 06 06 03 (IPv4)
constexpr uint16_t NETHDR_snap = 0x0004; // LLC/SNAP AA AA 03 00 00 00, then a type
// bits 4-7: network
constexpr uint16_t NETHDR_arp = 0x0010;
constexpr uint16_t NETHDR_ip4 = 0x0020;
constexpr uint16_t NETHDR_ipx = 0x0030;
constexpr uint16_t NETHDR_ip6 = 0x0040;
// bits 8-11: transport
constexpr uint16_t NETHDR_frag = 0x0100; // fragment data without a transport header
constexpr uint16_t NETHDR_icmp = 0x0200; // ICMP in IPv4, ICMPv6 in IPv6
constexpr uint16_t NETHDR_udp = 0x0300;
constexpr uint16_t NETHDR_tcp = 0x0400;
// flags
constexpr uint16_t NETHDR_first_frag = 0x1000; // first fragment, more follow
constexpr uint16_t NETHDR_error = 0x8000;      // the frame could not be parsed

constexpr uint16_t NETHDR_link_bits = 0x000F;
constexpr uint16_t NETHDR_net_bits = 0x00F0;
constexpr uint16_t NETHDR_trans_bits = 0x0F00;

// A value-initialised descriptor (`nethdr h;`) is empty: the parser writes
// only the fields of the headers it finds.
struct nethdr {
    netbuf org;        // the parsed buffer
    uint16_t mask = 0; // NETHDR_* codes
    uint8_t* l2 = nullptr;     // Ethernet header
    uint8_t* l2_end = nullptr; // behind its 14 bytes
    uint8_t* l3 = nullptr;     // ARP, IPv4, IPv6 or IPX header
    uint8_t* l3_end = nullptr;
    uint8_t* ext = nullptr;    // IPv6: start of the extension headers (= l3_end)
    uint8_t* upper = nullptr;  // IPv6: behind the extension headers
    uint8_t* l4 = nullptr;     // ICMP/ICMPv6 (4 bytes), UDP (8) or TCP header
    uint8_t* l4_end = nullptr;
    netbuf data; // transport payload, bounded by the IP and UDP lengths
    netbuf rest; // bytes behind the parsed packet (Ethernet padding, ...)
    // Set by whoever builds a packet in the buffer: the lowest address to
    // which a header may be prepended in front of `data`.
    uint8_t* head = nullptr;
};

// ether_type 0: `org` holds an Ethernet frame. Otherwise it holds a packet
// of that type (0x0800, 0x86DD, 0x0806, 0x8137) without an Ethernet header,
// and no link bits are set. Returns true when the parse succeeded, that is
// when `mask` lacks NETHDR_error. On failure the fields written so far stay.
bool netlib_parse_frame(const netbuf* org, nethdr* nbuf, uint16_t ether_type);
