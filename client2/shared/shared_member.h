#pragma once

// One member of a network as the user interfaces see it: five bytes that the
// server session sets from the servers' member data and the set_member event
// carries after the network id and the peer's client id.

#include "common/msg.h"

#include <cstdint>

struct shared_member {
    uint8_t online = 0;
    uint8_t owner = 0;
    uint8_t admin = 0;
    uint8_t extra = 0;
    uint8_t suspended = 0;

    bool operator==(const shared_member&) const = default;
};

void shared_member_write(bytes& out, const shared_member& r);
void shared_member_read(parser& p, shared_member& r);
