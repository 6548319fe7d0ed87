#pragma once

// One link of a peer's tunnel as the set_peer event lists it (18 bytes on
// the wire). The engine writes the entries inside its peer message; the
// command-line client and the user interface read them back.

#include "common/msg.h"

#include <cstdint>
#include <vector>

struct shared_link {
    uint32_t id = 0;
    uint8_t kind = 0;            // 1 direct, 2 relayed, 3 through the server, 4 mobile
    uint8_t state = 0;           // 0 ok, 1 stale, other values failing
    bool tcp = false;            // TCP, else UDP
    uint32_t remote_id = 0;
    uint32_t remote_ip4 = 0;     // 0 when none
    uint16_t remote_port = 0;
    bool active = false;         // the link that carries the traffic

    bool operator==(const shared_link&) const = default;
};

void shared_link_write(bytes& out, const shared_link& r);
void shared_link_read(parser& p, shared_link& r);
// A count, then that many entries; the list is replaced.
void shared_link_list_read(parser& p, std::vector<shared_link>& list);
