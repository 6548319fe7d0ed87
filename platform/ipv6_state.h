#pragma once

// What the kernel offers for IPv6, as the engine's start asks it: whether
// the protocol exists at all (/proc/net/if_inet6 is there) and whether it
// is switched on (the sysctl net.ipv6.conf.all.disable_ipv6 reads 0); and
// switching it on, which stands in for installing the system's IPv6 stack.

#include <cstdint>
#include <string>

// Sets supported to 0 when the kernel has no IPv6 and returns true;
// otherwise sets supported to 1 and installed to whether IPv6 is on, and
// returns false when the switch cannot be read.
bool get_ipv6_stack_state(uint8_t& supported, uint8_t& installed);

// Switches IPv6 on in the network namespace of the calling thread: writes 0
// to net.ipv6.conf.all.disable_ipv6 (which the kernel passes on to every
// link) and to net.ipv6.conf.default.disable_ipv6 (for links made later).
// Needs CAP_NET_ADMIN. Returns 0, or the errno of the first write that
// failed (ENOENT: the kernel has no IPv6). Blocks briefly; any thread.
int ipv6_stack_enable();

// The per-link switch net.ipv6.conf.<link>.disable_ipv6 of the calling
// thread's namespace: 1 when IPv6 is off on the link, 0 when on, -1 when it
// cannot be read (no such link, no IPv6).
int ipv6_link_disabled(const std::string& link);
// Sets it; 0 or the errno of the failed write.
int ipv6_link_disable(const std::string& link, bool off);
