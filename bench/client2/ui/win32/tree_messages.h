#pragma once

// The engine's messages of the tree benchmarks: 10 networks with 100
// members each, 1,000 peers, in the bracket messages that make the window
// apply them as one change. The offscreen benchmark hands them to the
// dispatcher, the socket benchmark writes them to the engine's socket. The
// builders are the window tests' (tests/support/ui_messages.h).

#include "support/ui_messages.h"

#include <cstdio>
#include <string>
#include <vector>

inline bytes tree_network_msg(int n)
{
    shared_network r;
    r.id = "net" + std::to_string(n);
    r.name = "Network " + std::to_string(n);
    r.bits = 0x2;
    r.perm = 0x4;
    r.capacity = 256;
    return network_msg(r);
}

// A peer with one direct link; the tree sorts members by nickname.
inline bytes tree_peer_msg(const std::string& id, const std::string& nick) { return peer_msg(id, {1}, nick); }

inline std::string tree_peer_id(int i)
{
    char id[16];
    std::snprintf(id, sizeof id, "200-%03d-%03d", i / 1000, i % 1000);
    return id;
}

// The batch's opening and its content, without the closing message.
inline std::vector<bytes> tree_fill_msgs()
{
    std::vector<bytes> out{batch_msg(true)};
    for (int n = 0; n < 10; ++n)
        out.push_back(tree_network_msg(n));
    for (int i = 0; i < 1000; ++i) {
        out.push_back(tree_peer_msg(tree_peer_id(i), "peer " + std::to_string(i)));
        out.push_back(member_msg("net" + std::to_string(i % 10), tree_peer_id(i)));
    }
    return out;
}
