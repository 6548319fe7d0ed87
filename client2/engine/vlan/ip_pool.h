#pragma once

// The address source of a gateway network's domain: it hands each member
// that joins from afar an address on the gateway's LAN. Two kinds exist: a
// static pool over a configured range (`ip_pool_mgr`, ip_pool_mgr.h) and a
// client of the LAN's own DHCP server (`dhcp_client`). The gateway's domain
// owns its source; the virtual LAN asks it for addresses (`renew`), gives
// them back (`release`), and hears the results through `ip_pool_cb`: the
// static pool answers before `renew` returns, a DHCP client after its
// exchange with the LAN's server. A source never calls back from inside
// `release`, `reconfigure` or its destructor. Loop thread only.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct nethdr;
struct vpn_domain_cfg;

using mac_addr = std::array<uint8_t, 6>;

// What a member is told about its address. IPv4 addresses are host-order
// numbers (a.b.c.d = a<<24 | b<<16 | c<<8 | d).
struct ip_info {
    uint32_t addr = 0;
    uint32_t mask = 0;
    uint32_t router = 0;              // 0: none
    std::string domain;               // the DNS domain; empty: none
    std::vector<uint32_t> dns;
    uint8_t nbt_node = 0;             // NetBIOS node type; 0: none
    std::vector<uint32_t> nbt_servers;

    bool operator==(const ip_info&) const = default;
};

// A static pool's settings, taken from the gateway domain's settings.
struct ip_pool_cfg {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t netmask = 0;
    uint32_t gateway = 0;             // the LAN's default gateway
    std::string domain;
    std::vector<uint32_t> dns;

    bool operator==(const ip_pool_cfg&) const = default;
};

ip_pool_cfg ip_pool_cfg_of(const vpn_domain_cfg& c);

// The virtual LAN's side of the address sources.
class ip_pool_cb {
public:
    virtual ~ip_pool_cb() = default;
    // The source has an address for the client.
    virtual void on_ip_ready(const std::string& client_id, const ip_info& info) = 0;
    // The source has none for it.
    virtual void on_ip_error(const std::string& client_id) = 0;
};

class ip_pool {
public:
    virtual ~ip_pool() = default;
    // Asks for an address for the client, or for the renewal of the one it
    // holds; `requested` is the address the member would like (0: none).
    virtual void renew(const std::string& client_id, uint32_t requested, const mac_addr& hw,
                       const std::string& host) = 0;
    // The client gives its address up.
    virtual void release(const std::string& client_id) = 0;
    // New settings; `changed` gets the clients whose address information
    // must be sent again (or who must ask again, having lost their address).
    virtual void reconfigure(const ip_pool_cfg& /*c*/, std::set<std::string>& /*changed*/) {}
    // A frame read from the bridged LAN.
    virtual void on_frame(const nethdr& /*h*/) {}
};
