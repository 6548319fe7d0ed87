#pragma once

// The product adapter: its TAP device (platform/tap.h) found by the
// adapter's connection name through the device listing, frames pumped on the
// engine's loop, the device controls (MAC, carrier, the DHCP settings the
// adapter hands out) and the configuration requests, whose blocking work
// runs on a configuration thread (tap_config_job.h) that reports back
// through the loop.
//
// Owned by its VPN domain; every call on the loop thread.

#include <memory>
#include <string>
#include <vector>

#include "events/evl.h"
#include "tapdev2/tap_frame_io.h"
#include "tapdev2/tapdev.h"

struct tap_config_run;

class tap_win32 final : public tapdev, private evl_cb, private tap_frame_io_cb {
public:
    // Constants of the configuration requests.
    static constexpr uint32_t dhcp_lease = 31536000; // a year
    static constexpr uint32_t link_toggle_ms = 250;
    // The largest DHCP control: its 20-byte header and the option block.
    static constexpr uint32_t dhcp_control_max = 1600;

    tap_win32(const std::string& name, bool reset_vdhcp, evl& loop = evl_default());
    ~tap_win32() override;

    bool init(tapdev_cb* cb) override;
    void close() override;
    void config(const tap_conf& conf) override;
    void config(uint32_t ip, uint32_t mask, const std::array<uint8_t, 16>& ip6, uint8_t ip6_prefix) override;
    void release() override;
    void write(const uint8_t* data, uint32_t len) override;
    void get_mac(uint8_t mac[6]) const override;
    bool set_mac(const uint8_t mac[6]) override;
    std::string name() const override { return name_; }

    bool is_open() const { return fd_ >= 0; }
    const std::string& guid() const { return guid_; }
    // Frames that the write ring could not take.
    uint64_t write_drops() const { return io_.dropped(); }

    // The DHCP control: replaces what the adapter hands out. Refused (an
    // assertion, nothing sent) when header and options exceed 1600 bytes.
    void set_dhcp(bool enable, uint32_t server, uint32_t client, uint32_t mask, uint32_t lease,
                  const uint8_t* options, uint32_t len);
    void set_link_state(bool up);

private:
    void on_frame(uint8_t* data, uint32_t len) override;
    void on_io_error(int err, bool reading) override;
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer& t) override;
    void on_signal(evl_obj& reg) override;

    void shut();
    void do_config(bool full, const tap_conf& conf);
    void start_job(const tap_conf& conf, uint32_t ifindex);
    void complete(evl_obj& reg);
    void detach();

    std::string name_;
    bool reset_vdhcp_;
    std::string guid_;        // braced, as the listing gives it
    std::string kernel_name_; // the TAP link
    tapdev_cb* cb_ = nullptr;
    int fd_ = -1;
    uint8_t mac_[6] = {};
    bool released_ = false;
    bool dead_ = false; // on_tap_close was called since init
    tap_frame_io io_;
    evl_timer link_up_{this};

    std::unique_ptr<tap_config_run> cfg_;
    std::vector<std::unique_ptr<tap_config_run>> detached_;
    bool pending_ = false;
    bool pending_full_ = false;
    tap_conf pending_conf_;
};
