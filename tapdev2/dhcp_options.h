#pragma once

// The option block that the adapter's DHCP answers carry: a lead byte, then
// the DHCP options (code, length, value) for the domain name (15), the DNS
// servers (6), the NetBIOS node type (46) and the NetBIOS name servers (44),
// each only when there is something to say.

#include <cstdint>
#include <string>
#include <vector>

#include "tapdev2/tapdev.h"

// The block never grows past this.
inline constexpr uint32_t dhcp_options_limit = 1210;

// Writes the block for `conf` into buf (capacity `len`) and sets len to its
// size. False (with an assertion for an oversized list or domain) when it
// does not fit.
bool tap_build_dhcp_options(const tap_conf& conf, uint8_t* buf, uint32_t& len);

// What a block says to the DNS stand-in and the log. False when the block
// does not parse (an option running past its end).
struct dhcp_option_values {
    bool has_domain = false;
    std::string domain;
    std::vector<uint32_t> dns; // host order
    uint8_t nbt_type = 0;
    std::vector<uint32_t> nbt_ns;
};
bool tap_parse_dhcp_options(const std::string& block, dhcp_option_values& out);
