#pragma once

// The messages that only the command-line client reads: the lines of a
// listing (list_network, list_peer), a VPN domain as ev_set_domain carries
// it, and a peer with its tunnel as set_peer carries it. Each reader reads
// the body after the type byte and throws parser::err on short input; the
// caller decides whether the message must end there.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "client2/engine/cli/cli_format.h"
#include "client2/shared/shared_link.h"
#include "client2/shared/shared_peer.h"
#include "client2/shared/vpn_domain_cfg.h"
#include "common/msg.h"
#include "crypto/rsa.h"

struct cli_list_network {
    std::string id;
    std::string name;
    uint8_t online = 0;
    uint32_t flags = 0;          // 0x40000: the network has a VPN domain of its own
    std::set<std::string> join_requests;
    uint32_t addr = 0;
    uint32_t mask = 0;
    uint32_t capacity = 0;
    uint32_t members = 0;
    uint16_t owned = 0;
    std::string owner;
};

struct cli_list_peer {
    std::string id;
    std::string nickname;
    uint32_t ip4 = 0;
    ip6_bytes ip6{};
    uint8_t online = 0;
    uint8_t kind = 0;            // of the active link; 0 none
    uint8_t tcp = 0;
    uint32_t endpoint = 0;
    uint16_t port = 0;
    uint16_t member_state = 0;
    uint32_t alias = 0;
    uint32_t flags = 0;          // the peer's status word
};

struct cli_domain_info {
    std::string name;            // empty: no domain held
    uint8_t kind = 0;
    uint8_t roaming = 0;
    uint8_t gateway = 0;
    std::string network;
    uint32_t addr = 0;
    uint32_t mask = 0;
    ip6_bytes ip6{};
    uint8_t prefix6 = 0;
    uint32_t status = 0;         // 0x1 down, 0x2 configuration failed, 0x4 unusable, 0x8 conflict
    vpn_domain_cfg cfg;
};

struct cli_peer_info {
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

// A count, then that many texts; a text listed twice is malformed.
void cli_read_string_set(parser& p, std::set<std::string>& out);

void cli_list_network_read(parser& p, cli_list_network& r);
void cli_list_peer_read(parser& p, cli_list_peer& r);
void cli_domain_info_read(parser& p, cli_domain_info& r);
void cli_peer_info_read(parser& p, cli_peer_info& r);
