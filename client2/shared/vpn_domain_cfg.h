#pragma once

// The settings of one VPN domain: what the engine keeps in its domain map,
// what add_domain/mod_domain/ev_set_domain carry, and what the settings file's
// domain lines and the saved gateway-domain file hold. The members up to
// subnets are the wire form; the rest only the engine keeps.

#include "common/msg.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct vpn_domain_cfg {
    bool enabled = false;        // the domain is wanted up
    bool l2 = true;              // layer-2 mode: whole frames, no address of its own
    uint8_t addr_type = 1;       // VPN_ADDR_own: this client's virtual address; VPN_ADDR_local: ip4 below
    uint32_t ip4 = 0;            // an address and its mask, dotted in the domain lines
    uint32_t mask = 0;
    std::array<uint8_t, 16> ip6{};
    uint8_t prefix = 0;          // of ip6
    // Address checks that the frame paths relax.
    bool local_fwd4 = false;
    bool remote_fwd4 = false;
    bool local_fwd6 = false;
    bool remote_fwd6 = false;
    bool reserved = false;       // carried, not interpreted
    bool lan_dhcp = true;        // members take addresses from the LAN's DHCP, not the static pool below
    uint32_t start_ip = 0;
    uint32_t end_ip = 0;
    uint32_t netmask = 0;
    uint32_t def_gateway = 0;
    std::string dns_suffix;      // the domain name
    std::vector<uint32_t> dns_servers;
    std::vector<std::pair<uint32_t, uint32_t>> subnets; // (address, mask) routed through the domain

    // Kept by the engine only, never on the wire.
    bool roaming = false;        // the domain of a gateway network
    bool gateway = false;        // this client is that network's gateway
    std::string net_id;          // a roaming domain's network
    std::string note;            // the free text of the domain line
    bool deferred = false;       // the entry waits for its domain to be created
    // What a member's gateway leased to it: its address on the gateway's
    // LAN with mask and router, the LAN's DNS domain and servers, NetBIOS
    // node type and name servers.
    uint32_t lease_ip4 = 0;
    uint32_t lease_mask = 0;
    uint32_t lease_router = 0;
    std::string lease_domain;
    uint8_t lease_nbt_node = 0;
    std::vector<uint32_t> lease_dns;
    std::vector<uint32_t> lease_nbt_servers;

    bool operator==(const vpn_domain_cfg&) const = default;
};

// Where a domain's own address comes from (addr_type).
enum : uint8_t {
    VPN_ADDR_own = 1,
    VPN_ADDR_local = 2,
};

void vpn_domain_cfg_write(bytes& out, const vpn_domain_cfg& r);
void vpn_domain_cfg_read(parser& p, vpn_domain_cfg& r);

// Error bits of vpn_domain_cfg_check; 0 means the record is usable.
enum : uint32_t {
    VDC_start = 0x1,         // start address is 0
    VDC_end = 0x2,           // end address is 0
    VDC_netmask = 0x4,       // netmask 0 or not contiguous
    VDC_range = 0x8,         // start and end in different subnets, or start after end
    VDC_gateway = 0x10,      // default gateway is 0
    VDC_gateway_net = 0x20,  // default gateway outside the start address's subnet
    VDC_dns_suffix = 0x40,   // domain name too long or with other than letters, digits, "."
    VDC_dns_zero = 0x80,     // a DNS server of 0
    VDC_dns_net = 0x100,     // a DNS server outside the subnet
    VDC_dns_dup = 0x200,     // a DNS server listed twice
    VDC_remote_addr = 0x1000,   // a remote network of 0, or with bits outside its mask
    VDC_remote_mask = 0x2000,   // a remote mask that is not leading ones
    VDC_remote_overlap = 0x4000 // two remote networks overlap
};

// The static pool is checked only when dhcp is off; remote networks always.
uint32_t vpn_domain_cfg_check(const vpn_domain_cfg& r);
