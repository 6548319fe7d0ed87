#pragma once

// The adapter of the VPN domain named "Null": no device. It answers every
// configuration at once with success and drops every frame.

#include "tapdev2/tapdev.h"

class tap_dummy final : public tapdev {
public:
    tap_dummy(const std::string& name, const uint8_t mac[6]);

    bool init(tapdev_cb* cb) override;
    void close() override { cb_ = nullptr; }
    void config(const tap_conf& conf) override;
    void config(uint32_t ip, uint32_t mask, const std::array<uint8_t, 16>& ip6, uint8_t ip6_prefix) override;
    void release() override {}
    void write(const uint8_t* data, uint32_t len) override;
    void get_mac(uint8_t mac[6]) const override;
    bool set_mac(const uint8_t mac[6]) override;
    std::string name() const override { return name_; }

private:
    std::string name_;
    tapdev_cb* cb_ = nullptr;
    uint8_t mac_[6];
};
