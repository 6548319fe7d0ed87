#pragma once

// Automatic detection of the proxy configuration script's location (web
// proxy auto-discovery), as a Linux machine offers it:
// 1. DHCP option 252, where the machine's DHCP client keeps it
//    (dhcp_wpad.h: NetworkManager, then systemd-networkd's lease files);
// 2. DNS: http://wpad.<domain>/wpad.dat for the first name that resolves,
//    <domain> being the machine's search domain and then each domain above
//    it, down to the domain's registrable part and never further: the
//    public suffix list (libpsl, with Debian's publicsuffix data when that is
//    newer than the library's own) says where that part begins, so a name
//    such as wpad.co.uk or wpad.<top-level domain>, which someone else may
//    own, is never asked.
// Only http and https locations count (the scheme in any case, judged as
// the script's download judges it, proxy_autoconf.h); a DHCP answer naming
// anything else (a file on this machine, say) is ignored.
//
// Blocking (bus round trips and name lookups): proxy discovery calls it on
// its worker thread.

#include <chrono>
#include <string>
#include <vector>

// True with the script's location. Nothing waits past `deadline`: a walk
// that reaches it ends there without a location.
bool wpad_detect(std::string& url, std::chrono::steady_clock::time_point deadline);

// The names that the DNS step asks, in order, for a search domain; none for
// a domain that is a public suffix or malformed.
std::vector<std::string> wpad_dns_names(const std::string& domain);

// Where systemd-networkd's lease files are looked for; tests point it
// elsewhere. Process-wide, set before discoveries run.
void wpad_set_lease_folder(const std::string& folder);
