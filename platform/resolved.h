#pragma once

// Per-link DNS servers and search domains through systemd-resolved
// (org.freedesktop.resolve1 on the system bus: SetLinkDNS, SetLinkDomains,
// and GetLink with the Link object's DNS and Domains to read them back).
// The host's resolv.conf is never touched. Blocking D-Bus calls: run the
// writes on a worker thread, never on the loop; the read bounds each of its
// calls, so that a loop may ask it in passing.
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

// What resolved holds for one link: its IPv4 DNS servers in host order and
// in resolved's order, how many servers of other families it has besides,
// and its domains, a routing-only one with "~" in front (as resolvectl
// shows it).
struct resolved_link_dns {
    std::vector<uint32_t> servers;
    size_t other_servers = 0;
    std::vector<std::string> domains;

    bool operator==(const resolved_link_dns&) const = default;
};

// Reads the link's DNS servers and domains; every call on the bus waits at
// most `timeout_ms` for its answer (ETIMEDOUT).
int resolved_get_link_dns(int ifindex, resolved_link_dns& out, uint32_t timeout_ms);
