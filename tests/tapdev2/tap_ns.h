#pragma once

// A network namespace with a product TAP for the adapter tests: the
// adapter's loop turns on a thread inside the namespace (`run`), so that its
// device and its netlink calls reach the namespace. Frames are injected and
// collected with an AF_PACKET socket on the link.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "events/evl.h"
#include "netdev/netdev_ns.h"
#include "tapdev2/tap_win32.h"

// Records what an adapter reports.
struct tap_recorder : tapdev_cb {
    void on_tap_config(bool ok) override { configs.push_back(ok); }
    void on_frame(uint8_t* data, uint32_t len) override
    {
        frames.emplace_back(reinterpret_cast<const char*>(data), len);
        if (on_frame_hook)
            on_frame_hook();
    }
    void on_tap_close() override { ++closes; }

    std::vector<bool> configs;
    std::vector<std::string> frames;
    int closes = 0;
    std::function<void()> on_frame_hook;
};

class tap_ns : public netdev_ns {
protected:
    // A product TAP "tnl0" named `conn`, up, with IPv6 off unless asked, so
    // that the kernel sends nothing of its own on it.
    netdev_device add_quiet_tap(const std::string& conn = "Tarnell", bool ipv6 = false);
    // Turns the loop until `done` holds; false when 10 s pass first.
    static bool turn_until(evl& loop, const std::function<bool()>& done);
    // Runs `body` with the adapter "Tarnell" open on a loop inside the
    // namespace.
    void with_adapter(const std::function<void(evl&, tap_win32&, tap_recorder&)>& body, bool reset_vdhcp = false);
};

// An AF_PACKET socket on a link of the namespace of the calling thread.
class packet_socket {
public:
    explicit packet_socket(const std::string& dev);
    ~packet_socket();
    bool ok() const { return fd_ >= 0; }
    bool send(const std::string& frame);
    // The next frame with the test's ether type; empty after `timeout_ms`.
    std::string receive(int timeout_ms = 5000);

private:
    int fd_ = -1;
    int index_ = 0;
};

// The local experimental ether type the tests' frames carry.
inline constexpr uint16_t test_ether_type = 0x88B5;
// A broadcast frame of `len` bytes from `src`, its payload numbered `n`.
std::string test_frame(uint32_t len, uint8_t n, const uint8_t src[6]);
