#pragma once

// Display texts of option values, states and addresses of peers, networks
// and VPN domains ("enabled", "via relay", "10.1.2.3/8"). The words are
// translated texts read through the text caches. A value out of range logs an
// assertion and gives the empty text, or the catch-all word where there is
// one ("custom", "failing"). GUI thread only.

#include <cstdint>
#include <string>

// The option word of a peer's connection options: bits 0-1 the encryption
// choice, bits 2-3 the compression choice; in each field 1 is enabled,
// 2 disabled, 3 either.
enum : uint32_t {
    SA_enc_mask = 0x3,
    SA_zip_mask = 0xC,
};

std::string strutils_enc_text(uint32_t opt);
std::string strutils_zip_text(uint32_t opt);
// 1 RSA keys, 2 password, 3 PKI certificate.
std::string strutils_auth_text(int auth);
// 0xFF block all, 7 block untrusted, 1 block unsecured, 0 allow all, any
// other value custom.
std::string strutils_filter_text(uint32_t filter);
// 1 direct, 2 via relay, 3 via server.
std::string strutils_tunnel_type_text(int type);
// 0 ok, 1 stale, anything else failing.
std::string strutils_link_state_text(uint8_t state);
// 1 unverified, 2 trusted (auto), 3 cert, 4 trusted.
std::string strutils_trust_text(int trust);
// The domain "Null" is shown as "Unassigned peers"; any other name as it is.
std::string strutils_domain_name_text(const std::string& name);
// "a.b.c.d/n", n counting the mask's one bits from the top down to the first
// zero bit. Addresses are host order, the first octet most significant.
std::string strutils_subnet_text(uint32_t addr, uint32_t mask);
// "a.b.c.d:port"; address 0 gives the fallback (empty when absent).
std::string strutils_addr_port_text(uint32_t addr, uint16_t port, const std::string* fallback);
