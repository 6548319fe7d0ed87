#pragma once

// The fixed texts and address forms that the command-line client prints.

#include <array>
#include <cstdint>
#include <string>

// Result codes of network operations, create, join, attach and fn_modify
// replies; a code without a text reads "[<code>]".
std::string net_result_text(uint8_t code);
// Generic request results (set_config, load_ipv6, req_refused).
std::string ipc_result_text(uint8_t code);
// Failures of an update check, from the state record's update result.
std::string update_result_text(uint8_t code);

// "a.b.c.d/n", n the number of leading one bits of the mask.
std::string ipc_client_format_cidr(uint32_t addr, uint32_t mask);

using ip6_bytes = std::array<uint8_t, 16>;
bool ip6_is_zero(const ip6_bytes& a);
// The usual IPv6 text; "" when it cannot be formed.
std::string ip6_text(const ip6_bytes& a);

// A text from elsewhere (another member's nickname, a network's name, a
// server's text) as it may reach the terminal: control characters (C0, DEL
// and C1, which start the terminal's escape sequences) and bytes that are
// not UTF-8 are shown as "\xNN" (C1 characters as "\u00NN"), and a
// backslash as "\\", so that the text cannot drive the terminal and its
// escapes read back unambiguously. Other UTF-8 passes unchanged.
std::string cli_printable(const std::string& text);

// 1 "direct", 2 "via relay", 3 "via server", anything else "-".
const char* link_kind_text(uint8_t kind);
