#pragma once

// Test helpers for the LAN DHCP client: what it sends, read back into
// fields, and the replies of a DHCP server built as they come off the wire.

#include "client2/engine/vlan/dhcp_client.h"
#include "client2/engine/vlan/arp_cache.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

using mac6 = std::array<uint8_t, 6>;

// One frame the client handed to the domain.
struct sent_frame {
    std::vector<uint8_t> bytes;
    bool ip4 = false;       // through net_send_ip4
    uint32_t next_hop = 0;  // its next hop
    int64_t at_ms = 0;      // the test clock when it was sent

    // Ethernet
    mac6 dst{}, src{};
    uint16_t ether_type = 0;
    // DHCP (ether type 0x0800)
    uint32_t ip_src = 0, ip_dst = 0;
    uint8_t type = 0; // option 53
    uint32_t xid = 0, ciaddr = 0, yiaddr = 0, flags = 0;
    mac6 chaddr{};
    std::vector<uint8_t> option_codes;            // in order
    std::map<uint8_t, std::vector<uint8_t>> opts; // by code
    // ARP (ether type 0x0806)
    uint16_t arp_op = 0;
    mac6 sha{}, tha{};
    uint32_t spa = 0, tpa = 0;

    uint32_t opt32(uint8_t code) const;
    std::string opt_text(uint8_t code) const;
};

// Reads a frame of the client; false when it is neither a DHCP request of
// a well-formed frame nor a 60-byte ARP frame.
bool read_sent(const uint8_t* frame, uint32_t len, sent_frame& out);

class recording_net : public net_cb {
public:
    explicit recording_net(const int64_t* clock_ms = nullptr) : clock_ms_(clock_ms) {}
    void net_send_frame(const uint8_t* frame, uint32_t len) override;
    void net_send_ip4(const uint8_t* frame, uint32_t len, uint32_t next_hop) override;

    std::vector<sent_frame> frames;
    bool unreadable = false;

private:
    const int64_t* clock_ms_;
};

struct pool_event {
    bool ready = false;
    std::string client_id;
    ip_info info;
};

class recording_pool_cb : public ip_pool_cb {
public:
    void on_ip_ready(const std::string& client_id, const ip_info& info) override;
    void on_ip_error(const std::string& client_id) override;
    std::vector<pool_event> events;
    // Called after each event is recorded.
    std::function<void(const pool_event&)> then;
};

// A DHCP server's reply to a request, as the LAN carries it.
struct dhcp_reply {
    uint8_t type = 0; // 2 OFFER, 5 ACK, 6 NAK
    uint32_t xid = 0;
    mac6 chaddr{};
    uint32_t yiaddr = 0;
    uint32_t giaddr = 0;
    uint32_t server = 0; // IPv4 source
    // Options after 53, in order; values as they go on the wire.
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> options;

    dhcp_reply& opt(uint8_t code, std::vector<uint8_t> value);
    dhcp_reply& opt32(uint8_t code, uint32_t value);
    std::vector<uint8_t> frame() const;
};

// A usual reply to `req`: the server 10.77.0.1 offering or acknowledging
// `addr` for `lease` seconds with mask, router and DNS.
dhcp_reply server_reply(const sent_frame& req, uint8_t type, uint32_t addr, uint32_t lease = 3600);

// Hands a frame to the client as the domain does: parsed in place.
void deliver(dhcp_client& c, std::vector<uint8_t> frame);

// An ARP frame from the LAN.
std::vector<uint8_t> arp_frame(uint16_t op, const mac6& sha, uint32_t spa, const mac6& tha, uint32_t tpa);
