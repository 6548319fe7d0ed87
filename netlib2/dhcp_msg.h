#pragma once

// BOOTP/DHCP messages read in place from the payload of a parsed UDP frame,
// with the option areas that option 52 (overload) adds.

#include <cstdint>

#include "netlib2/nethdr.h"

constexpr uint16_t DHCP_ok = 0;
constexpr uint16_t DHCP_short = 1;              // fewer than 240 bytes
constexpr uint16_t DHCP_bad_option = 2;         // an option cut short or of a wrong length, or no valid type
constexpr uint16_t DHCP_bad_cookie = 0x100;     // not 0x63825363 at byte 236
constexpr uint16_t DHCP_no_end = 0x200;         // no end option anywhere
constexpr uint16_t DHCP_overload_twice = 0x300;
constexpr uint16_t DHCP_overload_zero = 0x400;

struct dhcp_msg {
    const nethdr* hdr = nullptr;
    uint16_t status = 0;
    uint64_t size = 0;       // the message's length
    uint32_t type = 0;       // option 53
    uint8_t* bootp = nullptr; // the message's first byte
    // By option code: its code byte (the last occurrence), or null.
    uint8_t* options[256] = {};
};

// Returns the status, which is also kept in `msg`.
uint16_t netlib_parse_dhcp(const nethdr* hdr, dhcp_msg* msg);

// "DISCOVER" (1) to "INFORM" (8), "???" for anything else.
const char* dhcp_msg_name(uint32_t type);
