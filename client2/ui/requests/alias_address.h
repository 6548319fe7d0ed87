#pragma once

// The alias address dialog's rules, apart from its window: how a peer's
// IPv4 alias is shown, which texts may become one, and what the user is
// told about a text that may not. Addresses are in host order, the first
// number in the most significant byte; 0 means no alias. Plain functions.

#include <cstdint>
#include <string>

// The edit's text at opening: the dotted address, empty for 0.
std::string alias_address_text(uint32_t alias);

// Why a text cannot become the alias.
enum class alias_fault : uint8_t {
    none,
    not_ip4, // not exactly four numbers of at most 255 with dots between
    zero,    // 0.0.0.0
    own,     // the peer's own virtual address
};

// Set: alias_fault::none and the alias when `text` is a dotted IPv4
// address that ip4_from_text takes (exactly four numbers of at most 255,
// nothing after them) and that is neither 0.0.0.0 nor the peer's own
// address `own`; otherwise the fault and `alias` unchanged.
alias_fault alias_address_parse(const std::string& text, uint32_t own, uint32_t& alias);

// The message for a refused text: "Wrong IP address", then what is wrong
// and what the edit takes instead.
std::string alias_address_fault_text(alias_fault fault, uint32_t own);
