#pragma once

// Asking a link's DHCP server for one option without taking an address: a
// DHCPINFORM from the address the link already has, answered by a DHCPACK
// that carries the configuration options (RFC 2131, 3.4). The cloud-host
// probe asks every DHCP-managed link this way.
//
// Needs the rights to bind UDP port 68 and a socket to a link (root, or
// CAP_NET_BIND_SERVICE and CAP_NET_RAW). Blocks the calling thread; meant for
// a worker thread. Works in the network namespace of the calling thread.

#include <cstdint>
#include <string>
#include <vector>

struct dhcp_link {
    int index = 0;
    std::string name;
    uint32_t addr = 0; // IPv4 address, first octet most significant
    uint8_t mac[6] = {};
};

// The Ethernet links that have an IPv4 address with a finite lifetime, the
// mark of an address that a DHCP client keeps (static addresses live
// forever), in the kernel's order. False when the kernel cannot be asked.
bool dhcp_links_list(std::vector<dhcp_link>& out);

// Sends a DHCPINFORM on the link that asks for `option` and waits for the
// server's DHCPACK: up to two attempts of `wait_ms` each. Returns 0 when a
// matching DHCPACK arrived (`found` tells whether it carries the option),
// ETIMEDOUT when none did, or another positive errno value when the request
// could not be sent.
int dhcp_inform_option(const dhcp_link& link, uint8_t option, uint32_t wait_ms, bool& found);

// Parses a server's answer to the request `xid` for `mac`: true when it is a
// DHCPACK; `found` tells whether it carries `option`. Exposed for tests.
bool dhcp_parse_ack(const uint8_t* data, size_t size, uint32_t xid, const uint8_t mac[6], uint8_t option, bool& found);

// Builds the DHCPINFORM; exposed for tests.
std::vector<uint8_t> dhcp_build_inform(uint32_t xid, uint32_t addr, const uint8_t mac[6], uint8_t option);
