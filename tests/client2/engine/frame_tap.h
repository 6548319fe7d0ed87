#pragma once

// An adapter in memory for the frame paths: it opens at once, takes the MAC
// it is given and keeps every frame written to it.

#include "tapdev2/tapdev.h"

#include <cstring>
#include <vector>

class frame_tap : public tapdev {
public:
    bool init(tapdev_cb*) override { return true; }
    void close() override {}
    void config(const tap_conf&) override {}
    void config(uint32_t, uint32_t, const std::array<uint8_t, 16>&, uint8_t) override {}
    void release() override {}
    void write(const uint8_t* data, uint32_t len) override { written.emplace_back(data, data + len); }
    void get_mac(uint8_t m[6]) const override { std::memcpy(m, mac, 6); }
    bool set_mac(const uint8_t m[6]) override
    {
        std::memcpy(mac, m, 6);
        return true;
    }
    std::string name() const override { return "T"; }

    uint8_t mac[6] = {};
    std::vector<std::vector<uint8_t>> written;
};
