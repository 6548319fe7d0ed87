#pragma once

// ICMP for IPv4, read in place from a parsed frame. The status says whether
// the message is well formed (0) or what is wrong with it; nothing is logged.

#include <cstdint>

#include "netlib2/nethdr.h"

constexpr uint16_t ICMP4_ok = 0;
constexpr uint16_t ICMP4_short = 1;        // fewer than 4 bytes behind the ICMP header
constexpr uint16_t ICMP4_bad_inner = 3;    // the quoted IPv4 header is cut short or invalid
constexpr uint16_t ICMP4_echo_code = 0x10; // echo request or reply with a non-zero code

struct icmp4_msg {
    const nethdr* hdr = nullptr;
    uint16_t status = 0;
    uint8_t* icmp = nullptr;     // the ICMP header (= hdr->l4)
    uint8_t* info = nullptr;     // identifier and sequence, or the gateway/pointer word
    uint8_t* info_end = nullptr;
    uint8_t* inner = nullptr;    // the IPv4 header that an error message quotes
    uint8_t* inner_end = nullptr;
    netbuf payload;              // echo data, or what follows the quoted header
};

// Reads the ICMP message of a frame parsed as ICMP in IPv4. Returns the
// status, which is also kept in `msg`.
uint16_t netlib_parse_icmp4(const nethdr* hdr, icmp4_msg* msg);
