#pragma once

// What the tests and benchmarks of the VPN frame paths share: an adapter in
// memory that opens at once, takes the MAC it is given and counts (and,
// unless told not to, keeps) every frame written to it; and the virtual
// IPv6 address of a virtual IPv4 address.

#include "client2/engine/vlan/vpn_domain.h"
#include "tapdev2/tapdev.h"

#include <algorithm>
#include <cstring>
#include <vector>

inline std::array<uint8_t, 16> vip6(uint32_t v4)
{
    std::array<uint8_t, 16> a{};
    std::copy(VPN_ip6_prefix.begin(), VPN_ip6_prefix.end(), a.begin());
    for (int i = 0; i < 4; ++i)
        a[size_t(12 + i)] = uint8_t(v4 >> (24 - 8 * i));
    return a;
}

class frame_tap : public tapdev {
public:
    bool init(tapdev_cb*) override { return true; }
    void close() override {}
    void config(const tap_conf&) override {}
    void config(uint32_t, uint32_t, const std::array<uint8_t, 16>&, uint8_t) override {}
    void release() override {}
    void write(const uint8_t* data, uint32_t len) override
    {
        frames++;
        if (keep)
            written.emplace_back(data, data + len);
    }
    void get_mac(uint8_t m[6]) const override { std::memcpy(m, mac, 6); }
    bool set_mac(const uint8_t m[6]) override
    {
        std::memcpy(mac, m, 6);
        return true;
    }
    std::string name() const override { return "T"; }

    uint8_t mac[6] = {};
    bool keep = true;
    uint64_t frames = 0;
    std::vector<std::vector<uint8_t>> written;
};
