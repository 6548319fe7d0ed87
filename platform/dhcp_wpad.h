#pragma once

// The proxy configuration script's location that the machine's DHCP client
// was given (option 252, "wpad"), read where the client keeps it:
// - NetworkManager: the "wpad" entry of the DHCPv4 options of its active
//   connections (the primary connection first), over the system bus;
// - systemd-networkd: the lease files /run/systemd/netif/leases/<ifindex>,
//   whose line "OPTION_252=<hex>" holds the option when the link asks for it
//   ("RequestOptions=252" in its [DHCPv4] section).
// Nothing here checks the text: it is the DHCP server's word.
//
// Blocking (bus round trips, each bounded to seconds; file reads): for worker
// threads.

#include <chrono>
#include <string>

// True with the first location found. No bus call waits past `deadline`.
bool dhcp_wpad_from_network_manager(std::string& url,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// The lease files of `folder`, in the order of their link index.
bool dhcp_wpad_from_leases(const std::string& folder, std::string& url);

// One lease file's text: the option's bytes, trailing zero bytes and white
// space removed. False without the line, with a malformed one, or an empty
// option.
bool dhcp_lease_wpad(const std::string& text, std::string& url);
