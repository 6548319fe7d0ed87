#pragma once

// The account's networks and memberships. The roster creates and changes
// them from the servers' messages; the other parts read them for their
// events and answers. Loop thread only.

#include "client2/shared/chat_records.h"
#include "client2/shared/shared_member.h"
#include "client2/shared/shared_network.h"
#include "common/refcnt.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct peer;
struct network;

// Bits of a network's `bits` and of this client's membership word `mshp`.
enum : uint32_t {
    NBIT_roaming = 0x40000, // a roaming network: its members reach a LAN through a gateway
    MBIT_spoke = 0x80,      // this client is a spoke, not the gateway, of the roaming network
};

// The name of a gateway network's own VPN domain: "Tarnell - " and the
// network's id.
inline std::string vpn_roaming_domain_name(const std::string& network_id) { return "Tarnell - " + network_id; }

// This client's rights in a network (`perm`).
enum : uint32_t {
    PERM_set_pass = 0x08,
    PERM_set_bits = 0x10,
};

// One network membership of a peer.
struct member {
    network* net = nullptr;
    peer* p = nullptr;
    shared_member rec;
};

struct network : ref_counted {
    shared_network rec;
    uint8_t online_pending = 0;
    uint8_t dirty = 0;
    uint8_t stale = 0;
    // By client id. The roster's: it adds and removes members, and the other
    // parts walk them through its operations (roster::for_each_member,
    // find_member, member_count); test fixtures build them by hand.
    std::map<std::string, std::unique_ptr<member>> members;

private:
    // The user interfaces may be shown the record: set_network goes out
    // only once it is set, and the sender leaves it set. Only the roster
    // marks it (roster::mark_changed, is_changed).
    friend class roster;
    bool changed_ = false;
};
