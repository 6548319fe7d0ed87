#pragma once

// The authenticated ICMP probes that the servers ask a client to send to
// another address, and that a client reports when one reaches it. A probe
// is an ICMP echo reply with identifier 0x681D and sequence 0 whose data is
// the byte 1, the payload and an HMAC-SHA-1 over both, keyed with the probe
// key that every installation and the servers share (`Priv.ProbeKey`). An
// opening echo request with sequence 0xFFFF goes first, so that a stateful
// firewall on the way takes the reply for an answer. Both sides build and
// check probes with these functions.

#include "common/msg.h"

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr uint16_t icmp_probe_ident = 0x681D;
inline constexpr uint16_t icmp_probe_open_seq = 0xFFFF;
inline constexpr size_t icmp_probe_mac_len = 20;
inline constexpr size_t icmp_probe_key_len = 32;

// The setting's default: the same in every installation, so that any
// client can check a probe any other sends.
const std::string& icmp_probe_default_key();

// The 8-byte opening echo request.
bytes icmp_probe_opening();
// The echo reply carrying `payload`: 8 + 1 + payload + 20 bytes.
bytes icmp_probe_build(const std::string& key, const bytes& payload);
// True when the `len` bytes of echo data end with a valid probe MAC over
// the bytes before it (compared in constant time); `len` then loses the 20
// bytes of the MAC. Data of 20 bytes or fewer is never valid.
bool icmp_probe_check_mac(const std::string& key, const uint8_t* data, size_t& len);
