#pragma once

// An adapter's whole IPv4 configuration, read from one adapter and applied
// to another (a bridge takes over its member's settings and gives them
// back), the static routes of a virtual network's adapter, and the system's
// IPv6 stack. Synchronous on the calling thread; nothing is kept between
// calls.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// IPv4 values in host order (first octet most significant).
struct ip4_info {
    uint8_t dhcp = 0;
    std::vector<std::pair<uint32_t, uint32_t>> addresses; // address, mask
    uint32_t metric = 0;                                  // the interface metric
    std::vector<std::pair<uint32_t, uint32_t>> gateways;  // gateway, its own metric
    std::string domain;
    std::vector<uint32_t> dns;
};

// The adapter's configuration: its addresses, DHCP flag, recorded interface
// metric (`metric` untouched without one), default gateways with their
// metrics over the interface metric, and the DNS stand-in's domain and
// servers. False when there is no adapter with that GUID.
bool get_tap_ip4_info(const std::string& guid, ip4_info& out);
// Applies it; false only when the adapter is not found (each setting logs
// its own failure).
bool set_tap_ip4_info(const std::string& guid, const ip4_info& info);

// Keeps the adapter's static routes exactly the listed networks (network,
// mask) through `gateway`, with the metric of the adapter's connected
// route. False when the adapter has no address yet or a route could not be
// made.
bool setup_routes(const std::string& conn_name, uint32_t gateway,
                  const std::vector<std::pair<uint32_t, uint32_t>>& routes);

// Switches IPv6 on when the kernel has it and it is off, then keeps it off
// on the product's adapters. True when IPv6 is on at the end.
bool load_ipv6_stack();
