#pragma once

// The virtual adapter as a VPN domain sees it: Ethernet frames in and out,
// the addresses the operating system should give the adapter, and its MAC.
// Each domain owns one `tapdev` for its whole life and implements
// `tapdev_cb`. Everything runs on the engine's loop thread, callbacks
// included; a callback may `close` the adapter (not destroy it).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class tapdev_cb {
public:
    virtual ~tapdev_cb() = default;
    // A `config` request has finished; true: the adapter has the wanted
    // addresses. Called once for the latest of several requests.
    virtual void on_tap_config(bool ok) = 0;
    // One frame read from the adapter, at most 8192 bytes. The bytes are
    // the adapter's read buffer, valid only during the call: the callee may
    // rewrite them in place (answers built over a request, translated
    // addresses) and copies what it keeps.
    virtual void on_frame(uint8_t* data, uint32_t len) = 0;
    // The device failed or went away; the adapter is dead until its user
    // closes it and calls `init` again. Called once per `init`.
    virtual void on_tap_close() = 0;
};

// A complete configuration: the addresses, and what the adapter's DHCP
// answers hand out besides (a domain, DNS and NetBIOS servers).
struct tap_conf {
    uint8_t opts_flag = 1; // the option block's lead byte
    uint32_t ip = 0;       // host order; 0: no IPv4 address wanted
    uint32_t mask = 0;
    std::string domain;         // shorter than 256 bytes
    std::vector<uint32_t> dns;  // host order, fewer than 64
    uint8_t nbt_type = 0;       // NetBIOS node type; 0 none
    std::vector<uint32_t> nbt_ns; // host order, fewer than 64
    std::array<uint8_t, 16> ip6{}; // all zero: no IPv6 address wanted
    uint8_t ip6_prefix = 0;
};

class tapdev {
public:
    virtual ~tapdev() = default;
    // Opens the adapter and starts delivering frames to cb. On an open
    // adapter only the callback is replaced.
    virtual bool init(tapdev_cb* cb) = 0;
    // Stops I/O and releases the device; cb is forgotten and no callback
    // comes afterwards, not even for a running configuration.
    virtual void close() = 0;
    virtual void config(const tap_conf& conf) = 0;
    virtual void config(uint32_t ip, uint32_t mask, const std::array<uint8_t, 16>& ip6, uint8_t ip6_prefix) = 0;
    // Forgets the adapter's neighbours and turns its DHCP answers off, once
    // per configuration.
    virtual void release() = 0;
    // Hands one frame to the operating system; dropped while closed.
    virtual void write(const uint8_t* data, uint32_t len) = 0;
    virtual void get_mac(uint8_t mac[6]) const = 0;
    virtual bool set_mac(const uint8_t mac[6]) = 0;
    // The connection name (UTF-8).
    virtual std::string name() const = 0;
};
