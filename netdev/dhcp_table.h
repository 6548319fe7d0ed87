#pragma once

// What the adapter's DHCP answerer would hand out, per adapter GUID: the
// device's DHCP control writes it, the configuration thread's release and
// renew read it (adapter_query.h). On Windows the driver answers the
// system's DHCP client; here renew applies the same settings with rtnetlink.
// Process-wide, under a lock: any thread.

#include <cstdint>
#include <string>

struct netdev_dhcp {
    bool enabled = false;
    uint32_t server = 0;  // host order
    uint32_t address = 0; // host order
    uint32_t mask = 0;
    uint32_t lease = 0;   // seconds; 0 forever
    std::string options;  // the option block as the driver keeps it
};

void netdev_dhcp_set(const std::string& guid, const netdev_dhcp& settings);
bool netdev_dhcp_get(const std::string& guid, netdev_dhcp& out);
void netdev_dhcp_forget(const std::string& guid);

// The address (host order) and prefix length that renew applied and
// release has not removed yet.
bool netdev_dhcp_applied(const std::string& guid, uint32_t& address, uint8_t& prefix_len);
void netdev_dhcp_set_applied(const std::string& guid, uint32_t address, uint8_t prefix_len);
void netdev_dhcp_clear_applied(const std::string& guid);
