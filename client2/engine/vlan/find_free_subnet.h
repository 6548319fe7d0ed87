#pragma once

// The search for a subnet that no local adapter uses: when a subnet that a
// gateway network hands to a member overlaps one of the computer's own
// subnets, the member renumbers it into 10.0.0.0/8, keeping its size and
// host bits, or else under the virtual networks' first octet. A pure
// function of its inputs; any thread.

#include "netdev/netdev_rec.h"

#include <cstdint>
#include <string>
#include <vector>

// True when no adapter record overlaps addr/mask under the shorter of the
// two masks. Records without an address or a mask, and those whose
// connection name is `own`, never clash (an empty `own` leaves none out).
bool subnet_clash_free(const std::string& own, uint32_t addr, uint32_t mask, const std::vector<ip4_adapter>& adapters);

// Places the subnet of `addr`/`mask` (host order): `out` gets `addr` itself
// when it clashes with nothing, else the lowest free branch of the same
// size in 10.0.0.0/8 with the same host bits, else `addr` with the first
// octet of `remap_prefix`. False when the result still clashes.
bool find_free_subnet(const std::string& own, uint32_t addr, uint32_t mask, const std::vector<ip4_adapter>& adapters,
                      uint32_t remap_prefix, uint32_t& out);
