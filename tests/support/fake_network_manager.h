#pragma once

// Test helper: NetworkManager as far as proxy detection asks it, on the
// private bus (private_bus.h, which must live longer): the primary and the
// active connections, each with its DHCPv4 options (texts, as NetworkManager
// gives them) or, without DHCP, no DHCPv4 configuration ("/"). Set up once
// at construction; the service thread only reads it.

#include "support/private_bus.h"

#include <map>
#include <string>
#include <vector>

struct sd_bus_slot;

struct fake_network_manager {
    struct connection {
        bool dhcp = true;
        std::map<std::string, std::string> options;
    };

    // `primary`: the index of the primary connection, -1 for none.
    fake_network_manager(std::vector<connection> c, int primary);
    ~fake_network_manager();
    fake_network_manager(const fake_network_manager&) = delete;
    fake_network_manager& operator=(const fake_network_manager&) = delete;

    bool ok() const { return svc.ok(); }

    bus_service svc{"org.freedesktop.NetworkManager"};
    std::vector<connection> conns;
    int primary = -1;
    std::vector<sd_bus_slot*> slots;
};
