#pragma once

// The engine's messages of the tree benchmarks: 10 networks with 100
// members each, 1,000 peers, in the bracket messages that make the window
// apply them as one change. The offscreen benchmark hands them to the
// dispatcher, the socket benchmark writes them to the engine's socket.

#include "client2/shared/ipc_types.h"
#include "client2/shared/peer_info.h"
#include "client2/shared/shared_member.h"
#include "client2/shared/shared_network.h"
#include "common/msg.h"

#include <cstdio>
#include <string>
#include <vector>

inline bytes tree_batch_msg(bool open)
{
    bytes m(1, char(IPC_batch));
    msg_put_u8(m, open ? 1 : 0);
    return m;
}

inline bytes tree_network_msg(int n)
{
    shared_network r;
    r.id = "net" + std::to_string(n);
    r.name = "Network " + std::to_string(n);
    r.bits = 0x2;
    r.perm = 0x4;
    r.capacity = 256;
    bytes m(1, char(IPC_set_network));
    shared_network_write(m, r);
    return m;
}

inline bytes tree_peer_msg(const std::string& id, const std::string& nick)
{
    peer_info r;
    r.peer.id = id;
    r.peer.nickname = nick;
    shared_link l;
    l.id = 1;
    l.kind = 1;
    r.links.push_back(l);
    bytes m(1, char(IPC_set_peer));
    peer_info_write(m, r);
    return m;
}

inline bytes tree_member_msg(const std::string& net, const std::string& peer)
{
    bytes m(1, char(IPC_set_member));
    msg_put_string(m, net);
    msg_put_string(m, peer);
    shared_member r;
    r.online = 1;
    shared_member_write(m, r);
    return m;
}

inline std::string tree_peer_id(int i)
{
    char id[16];
    std::snprintf(id, sizeof id, "200-%03d-%03d", i / 1000, i % 1000);
    return id;
}

// The batch's opening and its content, without the closing message.
inline std::vector<bytes> tree_fill_msgs()
{
    std::vector<bytes> out{tree_batch_msg(true)};
    for (int n = 0; n < 10; ++n)
        out.push_back(tree_network_msg(n));
    for (int i = 0; i < 1000; ++i) {
        out.push_back(tree_peer_msg(tree_peer_id(i), "peer " + std::to_string(i)));
        out.push_back(tree_member_msg("net" + std::to_string(i % 10), tree_peer_id(i)));
    }
    return out;
}
