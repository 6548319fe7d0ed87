#pragma once

// A VPN domain as the ev_set_domain event carries it: the domain's name and
// state, whether it is a gateway network's domain and this client that
// network's gateway, the network, the addresses in effect and the domain's
// status bits, then its settings (vpn_domain_cfg).

#include "client2/shared/vpn_domain_cfg.h"
#include "common/msg.h"

#include <array>
#include <cstdint>
#include <string>

struct domain_info {
    std::string name;            // empty: no domain held
    uint8_t kind = 0;            // the domain's state
    uint8_t roaming = 0;         // the domain of a gateway network
    uint8_t gateway = 0;         // ... and this client is its gateway
    std::string network;
    uint32_t addr = 0;
    uint32_t mask = 0;
    std::array<uint8_t, 16> ip6{};
    uint8_t prefix6 = 0;
    uint32_t status = 0;         // 0x1 down, 0x2 configuration failed, 0x4 unusable, 0x8 conflict
    vpn_domain_cfg cfg;          // only its wire members travel

    bool operator==(const domain_info&) const = default;
};

void domain_info_write(bytes& out, const domain_info& r);
void domain_info_read(parser& p, domain_info& r);
