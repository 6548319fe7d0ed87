#pragma once

// Test helper: systemd-resolved as far as the engine's DNS stand-in uses it,
// on the private bus (private_bus.h, which must live longer). The Manager
// records every SetLinkDNS and SetLinkDomains call as a line of text and
// keeps what it was given per link; GetLink names the link's object, whose
// DNS and Domains properties show what the link holds. A test may make a
// link hold other settings, as if another party had given them.
//
// The service thread and the test share the fields under `m`.

#include "support/private_bus.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct sd_bus_slot;

struct fake_resolve1 {
    fake_resolve1();
    ~fake_resolve1();
    fake_resolve1(const fake_resolve1&) = delete;
    fake_resolve1& operator=(const fake_resolve1&) = delete;

    bool ok() const { return svc.ok(); }

    // The calls so far: "dns <index> <address>..." and
    // "domains <index> <name>[(routing)]...".
    std::vector<std::string> seen();

    // Makes link `index` hold these IPv4 servers (host order) and domains
    // ("~" in front: routing only).
    void hold(int index, const std::vector<uint32_t>& servers, const std::vector<std::string>& domains);

    struct server {
        int32_t family = 0;
        std::string address; // 4 or 16 bytes, network order
    };
    struct link_state {
        std::vector<server> servers;
        std::vector<std::pair<std::string, bool>> domains; // name, routing only
    };

    bus_service svc{"org.freedesktop.resolve1"};
    sd_bus_slot* manager = nullptr;
    sd_bus_slot* links = nullptr;
    std::mutex m;
    std::vector<std::string> calls;
    std::map<int, link_state> held;
};
