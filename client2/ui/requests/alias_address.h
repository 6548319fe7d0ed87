#pragma once

// The alias address dialog's rules, apart from its window: how a peer's
// IPv4 alias is shown and which texts may become one. Addresses are in
// host order, the first number in the most significant byte; 0 means no
// alias. Plain functions.

#include <cstdint>
#include <string>

// The edit's text at opening: the dotted address, empty for 0.
std::string alias_address_text(uint32_t alias);

// Set: true and the alias when `text` is a dotted IPv4 address that
// ip4_from_text takes (exactly four numbers of at most 255, nothing after
// them) and that is neither 0.0.0.0 nor the peer's own address `own`;
// otherwise false and `alias` unchanged.
bool alias_address_parse(const std::string& text, uint32_t own, uint32_t& alias);
