#pragma once

// The data of one remote client as the user interfaces see it: the body of
// the set_peer event, which the command-line client reads back. The engine's
// and the user interface's peer objects derive from it.

#include "common/msg.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>

struct shared_peer {
    std::string id;              // client id
    std::string nickname;
    uint32_t status_bits = 0;    // the peer number: status word of the peer transport
    uint32_t bits = 0;           // the servers' peer bits; 16: accepts remote tests
    std::string status;
    std::string vpn_domain;      // name of the peer's VPN domain
    uint32_t assigned_ip4 = 0;   // virtual IPv4 address from the servers' peer information
    uint32_t vip4_addr = 0;      // address in effect in the peer's domain (maybe translated)
    std::array<uint8_t, 16> vip6_addr{};
    // What the peer's own VPN information said; carried for the user interfaces.
    uint8_t extra = 0;
    uint8_t rvpn_valid = 0;
    uint8_t rvpn_l2 = 0;
    uint32_t rvpn_ip4 = 0;
    uint8_t rvpn_addr_type = 1;
    uint32_t rvpn_seen_ip4 = 0;
    uint32_t unread = 0;         // 0: the engine keeps chat lines in its hub's store, not by peer
    uint32_t last_proto = 0;     // last protocol, from the servers' peer information
    uint8_t tail_flag = 0;
    std::set<uint16_t> test_versions; // remote-test versions the peer announced

    bool operator==(const shared_peer&) const = default;
};

// The wire puts the last protocol after the test versions, unlike the members.
void shared_peer_write(bytes& out, const shared_peer& r);
// A version listed twice is malformed (parser::err): the writer never does it.
void shared_peer_read(parser& p, shared_peer& r);
