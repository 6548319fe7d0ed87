#pragma once

// Single-adapter questions and the two tables they are answered from: the
// IPv4 adapter list (every adapter with its first IPv4 address, mask and
// default gateway) and the interface table (index and name of every
// adapter, the name ending with the adapter's GUID). Both come from
// rtnetlink and the device records afresh on every call.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ip_adapter_entry {
    uint32_t index = 0;
    std::string adapter_name; // the GUID
    std::string description;  // the kernel name
    std::string conn_name;
    uint8_t dhcp_enabled = 0;
    uint32_t address = 0; // host order; 0 when none
    uint32_t mask = 0;
    uint32_t gateway = 0;
};

struct ip_interface_entry {
    uint32_t index = 0;
    std::string name; // "\DEVICE\TCPIP_" + GUID
};

// Nothing (logged) when the kernel cannot be asked; an empty list also
// counts as nothing, as the Windows calls answer it.
std::optional<std::vector<ip_adapter_entry>> get_adapters_info();
std::optional<std::vector<ip_interface_entry>> get_interface_info();

// The DHCP flag (a product adapter's "EnableDHCP" record, else whether its
// first IPv4 address has a finite lifetime), first address and mask, and
// whether an IPv6 default route leaves through the adapter. False when no
// adapter has that index; the outputs it did not learn stay unchanged.
bool GetAdapterInformation(uint32_t index, uint8_t& dhcp, uint32_t& address, uint32_t& mask, uint8_t& ip6_gateway);

// The IPv6 addresses (16 bytes each) of the adapter with that GUID and their
// prefixes (16 bytes and a length byte). True also when there is no such
// adapter; false only when the addresses cannot be read.
bool GetAdapterIP6Adresses(const std::string& adapter_name, std::vector<std::string>& addresses,
                           std::vector<std::string>& prefixes);

bool GetAdapterIndexByGuid(const std::string& guid, uint32_t& index);

// Releases (removes the address the layer applied) or renews (applies the
// kept DHCP settings, dhcp_table.h) the adapter's address: 0, an error
// number, or 0xFFFFFFFF when there is no adapter with that index.
uint32_t ip_release_renew(uint32_t index, bool release);

bool flush_arp_table(uint32_t index);
