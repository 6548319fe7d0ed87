#pragma once

// The static pool of a gateway domain: it hands its members addresses from
// a configured range of the gateway's LAN, never the LAN's default gateway
// or its DNS servers. A member keeps its address across renewals until it
// releases it or a new range leaves it out. Results go to the callback
// before `renew` returns. Loop thread only.

#include "client2/engine/vlan/ip_pool.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class ip_pool_mgr : public ip_pool {
public:
    explicit ip_pool_mgr(ip_pool_cb* cb);
    ~ip_pool_mgr() override = default;
    ip_pool_mgr(const ip_pool_mgr&) = delete;
    ip_pool_mgr& operator=(const ip_pool_mgr&) = delete;

    // The address the client holds, else `requested` when it is in the
    // range and free, else the lowest free one; none free: on_ip_error.
    void renew(const std::string& client_id, uint32_t requested, const mac_addr& hw,
               const std::string& host) override;
    void release(const std::string& client_id) override;
    // Takes the new range (an end below the start swaps the two). Clients
    // whose address left the range or now collides with the gateway, a DNS
    // server or an earlier client lose it and always go into `changed`;
    // the others go there only when the netmask, gateway, domain or DNS
    // list changed.
    void reconfigure(const ip_pool_cfg& c, std::set<std::string>& changed) override;

    // What the pool keeps of a client: its address and how it named itself.
    struct client {
        mac_addr hw{};
        std::string host;
        uint32_t addr = 0;
    };
    // The client with that id, or null.
    const client* find_client(const std::string& client_id) const;
    // The ids of the clients holding an address, in order.
    std::vector<std::string> client_ids() const;
    const ip_pool_cfg& cfg() const { return cfg_; }

private:
    ip_info info_for(uint32_t addr) const;

    ip_pool_cb* cb_;
    ip_pool_cfg cfg_;
    std::map<std::string, client> clients_;
    // The gateway, the DNS servers and every client's address.
    std::set<uint32_t> taken_;
};
