#pragma once

// The server session's networks and memberships as the engine core sees
// them. The session creates and changes them from the servers' messages; the
// engine core reads them for its events. Loop thread only.

#include "client2/shared/chat_records.h"
#include "client2/shared/shared_member.h"
#include "client2/shared/shared_network.h"
#include "common/refcnt.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct peer;
struct network;

// One network membership of a peer.
struct member {
    network* net = nullptr;
    peer* p = nullptr;
    shared_member rec;
};

struct network : ref_counted {
    shared_network rec;
    bool changed = false;         // set_network goes out only when set; the sender leaves it set
    uint8_t online_pending = 0;
    uint8_t dirty = 0;
    uint8_t stale = 0;
    std::map<std::string, std::unique_ptr<member>> members; // by client id
    std::vector<im_record> messages; // kept chat messages
};
