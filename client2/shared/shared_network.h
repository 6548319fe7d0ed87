#pragma once

// The data of one network as the user interfaces see it: the body of the
// set_network event. The engine's network objects hold one; the user
// interface's network derives from it.

#include "common/msg.h"

#include <cstdint>
#include <set>
#include <string>

struct shared_network {
    std::string id;
    std::string name;
    std::string owner;           // owner's client id
    uint32_t capacity = 0;
    std::string welcome;
    std::string notice;
    uint32_t notice_rev = 0;
    uint32_t perm = 0;           // this client's permission bits
    uint32_t bits = 0;
    uint32_t mshp = 0;           // membership bits
    std::set<std::string> banned;
    std::set<std::string> join_requests;
    uint32_t extra = 0;
    uint8_t online = 0;          // the two values of the network's NetState entry
    uint8_t try_online = 0;
    uint32_t unread = 0;         // 0: the engine keeps chat lines in its hub's store, not by network
    std::string vpn_domain;      // name of the network's VPN domain
    std::string owner_email;

    bool operator==(const shared_network&) const = default;
};

// The wire carries the notice revision before the notice text.
void shared_network_write(bytes& out, const shared_network& r);
// A text listed twice in either set is malformed (parser::err).
void shared_network_read(parser& p, shared_network& r);
