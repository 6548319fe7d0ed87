#pragma once

// Blocking name lookups, for worker threads only: each call can take as long
// as the system's resolver does (seconds, with unreachable servers). The loop
// thread reaches them through the resolver, which runs every call on a
// thread of its own.
//
// IPv4 addresses are numbers in host byte order, the first octet of the
// dotted form in the most significant byte. Names go to the system as UTF-8
// bytes, unchanged.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The IPv4 addresses of a host name through getaddrinfo (family IPv4, stream
// sockets, TCP; no service), in the order the system gives them. Entries
// that are 0.0.0.0 are skipped; with `first_only` the walk stops after the
// first address taken. Returns 0, or getaddrinfo's error code (an EAI_ value,
// negative) with `addrs` left as it was.
int os_lookup_ip4(const std::string& name, bool first_only, std::vector<uint32_t>& addrs);

// The same lookup, given up at `deadline`: EAI_AGAIN when the deadline
// passed first (or had passed at the call). The system's resolver may work
// on past that; what it finds then is dropped. For work that has one time
// limit as a whole, such as proxy discovery.
int os_lookup_ip4_until(const std::string& name, bool first_only, std::chrono::steady_clock::time_point deadline,
    std::vector<uint32_t>& addrs);

// The first TXT record of a DNS name, through the system's configured name
// servers (res_nquery), its strings joined with "\n". Returns 0, or the
// resolver's h_errno (HOST_NOT_FOUND 1, TRY_AGAIN 2, NO_RECOVERY 3, NO_DATA
// 4) with `text` left as it was. An answer without a TXT record gives 0 and
// an empty text. Each server is given at most 3 seconds and 2 tries, so a
// call ends within seconds whatever resolv.conf asks for.
int os_lookup_txt(const std::string& name, std::string& text);

// The canonical name of a host name, as the system's resolver gives it
// (getaddrinfo with AI_CANONNAME, what `hostname -f` prints for the local
// host). Returns 0, or getaddrinfo's error code (EAI_NONAME when the answer
// has no name) with `canonical` left as it was.
int os_lookup_canonical_name(const std::string& name, std::string& canonical);

// The first domain of the resolver's search list as the C library sees it
// (res_ninit: LOCALDOMAIN, else the last "search" or "domain" line of
// resolv.conf, else the domain part of the host name), without a trailing
// dot. False when there is none.
bool os_search_domain(std::string& domain);

// The local host name (gethostname); false when it cannot be read.
bool os_host_name(std::string& name);
