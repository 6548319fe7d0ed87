#pragma once

// Per-link DNS servers and search domains through systemd-resolved
// (org.freedesktop.resolve1 on the system bus: SetLinkDNS, SetLinkDomains).
// The host's resolv.conf is never touched. Blocking D-Bus calls: run them on
// a worker thread, never on the loop.
//
// Results: 0; ESRCH when resolved does not run on the bus (the caller keeps
// the settings elsewhere); another errno when the bus or the call failed.

#include <cstdint>
#include <string>
#include <vector>

// `servers` are IPv4 addresses in host order; an empty list clears them.
int resolved_set_link_dns(int ifindex, const std::vector<uint32_t>& servers);
// Search domains; an empty list clears them.
int resolved_set_link_domains(int ifindex, const std::vector<std::string>& domains);
