#pragma once

// Builders of the engine's model messages as the user interface's
// dispatcher reads them (type byte first): a network, a peer with direct
// links, a member, a message that names one id, a VPN domain, the bracket
// of a batch.

#include "client2/shared/domain_info.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/peer_info.h"
#include "client2/shared/shared_member.h"
#include "client2/shared/shared_network.h"
#include "common/msg.h"

#include <string>
#include <vector>

inline bytes network_msg(const std::string& id, const std::string& vpn = "")
{
    shared_network n;
    n.id = id;
    n.name = "net " + id;
    n.vpn_domain = vpn;
    bytes m(1, char(IPC_set_network));
    shared_network_write(m, n);
    return m;
}

inline bytes peer_msg(const std::string& id, const std::vector<uint32_t>& link_ids = {},
                      const std::string& nickname = "")
{
    peer_info r;
    r.peer.id = id;
    r.peer.nickname = nickname.empty() ? "nick " + id : nickname;
    for (uint32_t lid : link_ids) {
        shared_link l;
        l.id = lid;
        l.kind = 1;
        r.links.push_back(l);
    }
    bytes m(1, char(IPC_set_peer));
    peer_info_write(m, r);
    return m;
}

inline bytes member_msg(const std::string& net, const std::string& peer)
{
    bytes m(1, char(IPC_set_member));
    msg_put_string(m, net);
    msg_put_string(m, peer);
    shared_member r;
    r.online = 1;
    shared_member_write(m, r);
    return m;
}

inline bytes id_msg(uint8_t type, const std::string& id)
{
    bytes m(1, char(type));
    msg_put_string(m, id);
    return m;
}

inline bytes domain_msg(const std::string& name, const std::string& network)
{
    domain_info d;
    d.name = name;
    d.network = network;
    d.addr = 0x0A000001;
    d.mask = 0xFF000000;
    bytes m(1, char(IPC_ev_set_domain));
    domain_info_write(m, d);
    return m;
}

// A network as the record gives it (bits, rights, capacity and all).
inline bytes network_msg(const shared_network& n)
{
    bytes m(1, char(IPC_set_network));
    shared_network_write(m, n);
    return m;
}

// The opening (true) or closing message of a batch, whose changes the
// window applies as one.
inline bytes batch_msg(bool open)
{
    bytes m(1, char(IPC_batch));
    msg_put_u8(m, open ? 1 : 0);
    return m;
}
