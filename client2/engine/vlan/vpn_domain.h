#pragma once

// The virtual LAN's domains as the engine core sees them: the engine keeps
// them in a map by name, sends their records to the user interfaces and
// asks the virtual LAN to create, set up and disable them.

#include "client2/shared/vpn_domain_cfg.h"

#include <array>
#include <cstdint>
#include <string>

enum : uint32_t {
    VPN_creating = 1,
    VPN_bridging = 2,
    VPN_deleting = 3,
    VPN_created = 4,
    VPN_disabled = 5,
    VPN_disabling = 6,
    VPN_down = 7,
    VPN_opening = 8,
    VPN_setting_up = 9,
    VPN_config_err = 10,
    VPN_up = 11,
};

// The engine's side of a domain's events; the slots are the virtual LAN's.
class vpn_domain_cb {
public:
    virtual ~vpn_domain_cb() = default;
};

// The engine's side of the address pools; the slots are the virtual LAN's.
class ip_pool_cb {
public:
    virtual ~ip_pool_cb() = default;
};

class vpn_domain {
public:
    vpn_domain(const std::string& name, vpn_domain_cb* cb) : name(name), cb(cb) {}
    virtual ~vpn_domain() = default;
    vpn_domain(const vpn_domain&) = delete;
    vpn_domain& operator=(const vpn_domain&) = delete;

    std::string name;
    vpn_domain_cb* cb;
    uint32_t state = VPN_disabled;
    bool roaming = false;       // the domain of a gateway network
    bool gateway = false;       // this computer is that network's gateway
    std::string network_id;     // a roaming domain's network
    uint32_t addr = 0;
    uint32_t mask = 0;
    std::array<uint8_t, 16> addr6{};
    uint8_t prefix6 = 0;
    uint32_t status = 0;        // bit 0 device down, 1 configuration failed, 2 address unusable, 3 conflict
    vpn_domain_cfg cfg;
};
