#pragma once

// The host's two services to the virtual LAN: pausing the VPN domains
// around an adapter installation, and comparing a domain's adapter as the
// system configured it with what the domain expects. Loop thread.

#include <cstdint>

class vlan;
class vpn_domain;

// The fixed version record is always Windows 6 or later, where the pause
// acts: the virtual LAN's own pause (vlan::pause_domains) runs every time.
void win32_pause_domains(vlan& v, bool pause);

// Bits of the adapter status mask; 0: everything as expected.
enum : uint32_t {
    TAPS_not_up = 0x01,       // the domain is not up, or the adapter could not be read
    TAPS_closed = 0x02,       // the adapter's device is not open
    TAPS_dhcp = 0x04,         // the adapter's DHCP flag differs from the domain's, or resolved
                              // holds other DNS settings than the adapter's DHCP settings carry
    TAPS_ip6_gateway = 0x08,  // IPv6 as expected but no IPv6 gateway
    TAPS_addr = 0x10,
    TAPS_mask = 0x20,
    TAPS_ip6 = 0x40,          // a global IPv6 address differs from the domain's
};

// Writes the mask; true when it is 0. May ask resolved (a bounded wait).
bool win32_tap_config_status(const vpn_domain& d, uint32_t& mask, uint32_t core_bits);
