#pragma once

// The stored online state of each network (state key NetState), keyed by
// network id and kept in id order, which is also the order on the wire.

#include "common/msg.h"

#include <cstdint>
#include <map>
#include <string>

struct net_state {
    bool online = false;         // set by the servers' status and by roaming spoke operations
    bool wanted = false;         // set by the user's online and offline operations
    uint8_t work = 0;            // working byte of the engine; neither stored nor sent

    bool operator==(const net_state&) const = default;
};

using net_state_map = std::map<std::string, net_state>;

// A count, then per network: id (text), online (u8), wanted (u8).
void net_state_list_write(bytes& out, const net_state_map& m);
// Replaces the map; a network listed twice is malformed (parser::err).
void net_state_list_read(parser& p, net_state_map& m);
