#pragma once

// The items of the servers' information about a client (msg_t2_info and
// the nickname update, msg_set): the session reads those about this client,
// the roster those about a peer.

#include <cstdint>

enum client_info_item : uint8_t {
    item_nick = 0x41,
    item_bits = 0x42,
    item_mask = 0x43,
    item_status = 0x44,
    item_bits2 = 0x45,
    item_unused = 0x91,
    item_vip = 0x92,
    item_email = 0x93,
    item_user_id = 0x94,
    item_last_proto = 0x95,
};
