#pragma once

// A peer's stored public key: the body of the key file of one peer and of
// get_peer_key, set_peer_key and ev_set_peer_key.

#include "common/msg.h"
#include "crypto/rsa.h"

#include <cstdint>

struct peer_key {
    rsa_pubkey key;
    uint32_t stamp = 0;          // seconds since 1970
    uint8_t trust = 0;           // 1 stored but not trusted, 2 trusted automatically, 4 by the user
    uint32_t trust_time = 0;     // seconds since 1970
};

void peer_key_write(bytes& out, const peer_key& r);
// A key record that does not start with 0 is malformed (parser::err).
void peer_key_read(parser& p, peer_key& r);
