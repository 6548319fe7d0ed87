#pragma once

// A peer as the set_peer event carries it: the peer's record, then the
// tunnel in force (its authentication state, the peer's key, the options,
// the error and the counted list of its links) and the peer's VPN alias.
// A peer without a tunnel is sent with the values of a fresh one.

#include "client2/shared/shared_link.h"
#include "client2/shared/shared_peer.h"
#include "common/msg.h"
#include "crypto/rsa.h"

#include <cstdint>
#include <vector>

struct peer_info {
    shared_peer peer;
    uint8_t auth_state = 0;      // 1 to 3 in progress, 4 completed
    rsa_pubkey key;
    uint32_t crypto = 0;         // options in force; 0 while negotiating
    uint32_t local_options = 0;
    uint32_t peer_options = 0;
    uint8_t tunnel_error = 0;
    std::vector<shared_link> links;
    uint32_t alias = 0;
};

void peer_info_write(bytes& out, const peer_info& r);
// A key record that does not start with 0 is malformed (parser::err).
void peer_info_read(parser& p, peer_info& r);
