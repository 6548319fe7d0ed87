#pragma once

// What the kernel offers for IPv6, as the engine's start asks it: whether
// the protocol exists at all (/proc/net/if_inet6 is there) and whether it
// is switched on (the sysctl net.ipv6.conf.all.disable_ipv6 reads 0).

#include <cstdint>

// Sets supported to 0 when the kernel has no IPv6 and returns true;
// otherwise sets supported to 1 and installed to whether IPv6 is on, and
// returns false when the switch cannot be read.
bool get_ipv6_stack_state(uint8_t& supported, uint8_t& installed);
