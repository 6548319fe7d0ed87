#pragma once

// The network operations that the user interfaces and the roster ask the
// servers for: going online and offline, leaving and deleting a network
// (msg_netop), changing its password, bits, members and join requests
// (msg_modify), asking for a network's notice (msg_t2_netw), with the
// refusals given without asking the servers; and the replies to msg_netop
// and to the ownership transfer. The session owns it. Loop thread only.

#include "common/msg.h"

#include <cstdint>
#include <string>

class ipc_peer;
struct engine_ctx;

class session_networks {
public:
    explicit session_networks(engine_ctx& ctx) : ctx(ctx) {}
    session_networks(const session_networks&) = delete;
    session_networks& operator=(const session_networks&) = delete;

    void send_msg_netop(ipc_peer* client, const std::string& net_id, uint8_t op, uint8_t roaming);
    void send_modify_pass(ipc_peer* client, const std::string& net_id, const std::string& pass);
    void send_modify_bits(ipc_peer* client, const std::string& net_id, uint32_t bits);
    void send_modify_evict(ipc_peer* client, const std::string& net_id, const std::string& member_id);
    void send_modify_jreq(ipc_peer* client, const std::string& net_id, const std::string& requester, uint8_t approve);
    void send_msg_t2_netw(const std::string& net_id, uint8_t code);
    // Asks for every network that should be online and is not, nor waits.
    void try_online_networks();

    // A new connection: the go-online requests of an earlier one will never
    // be answered.
    void forget_online_requests() { online_requests_ = 0; }

    void on_msg_netop(parser& p);
    void on_msg_t26_transfer_ownship(parser& p);

private:
    engine_ctx& ctx;
    // Go-online msg_netop requests not yet answered; the last answer clears
    // every network's online_pending.
    uint32_t online_requests_ = 0;
};
