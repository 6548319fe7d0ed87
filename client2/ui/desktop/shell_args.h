#pragma once

// What the windows hand to outside programs: which targets the shell may
// open, and the argument vectors of the shell, pinging and browsing a peer.
// Everything goes to a program as separate arguments, never through a
// shell, so no text of a peer or a server can change what runs. Plain
// functions, safe on any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Web and mail targets only: "http://", "https://" (scheme in any case) or
// "mailto:", without control characters. A chat or server link may name
// anything, and a local file or program is not the shell's to open for it.
bool shell_target_allowed(std::string_view target);

// A folder that the program itself shows (its settings folder, its log
// folder): an absolute path without control characters.
bool local_folder_allowed(std::string_view path);

// The desktop's opener on one target: xdg-open TARGET.
std::vector<std::string> shell_open_argv(const std::string& target);

// A peer's address or name as a host argument: letters, digits, ".", ":"
// and "-", not starting with "-" (so no program takes it for an option).
bool peer_host_allowed(std::string_view host);

// A terminal that pings the host until the user closes it.
std::vector<std::string> ping_peer_argv(const std::string& host);

// The host by which a peer's shares are reached, for the opener:
// smb://ADDR/ for IPv4, smb://[ADDR]/ for IPv6.
std::string browse_peer_url(const std::string& address, bool ipv4);

// Tunnel-problem bits of a peer that keep it from being pinged or browsed.
enum : uint32_t {
    TUN_PROBLEM_blocked = 0x4000,
    TUN_PROBLEM_ip_mismatch = 0x2000000,
};

// A peer is reached through its tunnel: connected (state 4 and above), not
// blocked, and not reached by links of a mismatched IPv4/IPv6 mode.
bool peer_reachable(uint32_t state, uint32_t problem_bits, size_t link_count);
