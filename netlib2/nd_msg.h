#pragma once

// ICMPv6 router and neighbour solicitations read in place from a frame
// parsed as ICMPv6, with their link-layer address options.
//
// A result may be reused: `lladdr` keeps its storage between parses.

#include <cstdint>
#include <vector>

#include "netlib2/nethdr.h"

constexpr uint16_t ND_ok = 0;
constexpr uint16_t ND_short = 1;           // the fixed part is cut short
constexpr uint16_t ND_bad_option = 3;      // an option cut short, or a link-layer option not 8 bytes long
constexpr uint16_t ND_zero_option = 0x400; // an option of length 0

struct nd_msg {
    const nethdr* hdr = nullptr;
    uint16_t status = 0;
    uint8_t* icmp = nullptr; // the ICMPv6 header (= hdr->l4)
    // Source (type 1) and target (type 2) link-layer address options, each
    // pointing at its type byte; 8 bytes each.
    std::vector<uint8_t*> lladdr;
};

// Types 133 (router solicitation) and 135 (neighbour solicitation) are read
// with their options; any other type gives status 0 and nothing more.
// Returns the status, which is also kept in `msg`.
uint16_t netlib_parse_icmp6_nd(const nethdr* hdr, nd_msg* msg);
