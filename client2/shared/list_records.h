#pragma once

// The lines of the engine's listing (get_list): one list_network line per
// network, followed by a list_peer line per member, each the body after
// the type byte. The listing is built for a reader that prints it as it
// comes, so each line carries the texts and numbers ready to show.

#include "common/msg.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>

struct list_network_line {
    std::string id;
    std::string name;
    uint8_t online = 0;
    uint32_t flags = 0;          // the network's bits; 0x40000: a VPN domain of its own
    std::set<std::string> join_requests;
    uint32_t addr = 0;           // of the network's own domain; 0 without one
    uint32_t mask = 0;
    uint32_t capacity = 0;
    uint32_t members = 0;        // this client included
    uint16_t owned = 0;          // 1: this client owns the network
    std::string owner;           // a text to show: mail address, "This computer", nickname and id, "None"

    bool operator==(const list_network_line&) const = default;
};

struct list_peer_line {
    std::string id;
    std::string nickname;
    uint32_t ip4 = 0;
    std::array<uint8_t, 16> ip6{};
    uint8_t online = 0;          // the membership's online byte
    uint8_t kind = 0;            // of the active link; 0 none
    uint8_t tcp = 0;
    uint32_t endpoint = 0;       // the active link's remote address and port
    uint16_t port = 0;
    uint16_t member_state = 0;   // 1: suspended in a network this client owns
    uint32_t alias = 0;          // the VPN alias that the peer's settings hold
    uint32_t flags = 0;          // the peer's status word

    bool operator==(const list_peer_line&) const = default;
};

void list_network_line_write(bytes& out, const list_network_line& r);
// A join request listed twice is malformed (parser::err).
void list_network_line_read(parser& p, list_network_line& r);
void list_peer_line_write(bytes& out, const list_peer_line& r);
void list_peer_line_read(parser& p, list_peer_line& r);
