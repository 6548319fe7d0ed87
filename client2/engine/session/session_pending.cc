// Answers to the clients that wait for a server reply. The servers answer
// the engine's requests in the order they were sent, so one first-in,
// first-out list pairs each paired reply with the oldest waiting client.

#include "client2/engine/session/server_session.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/store/engine_state.h"
#include "client2/shared/server_msg_types.h"
#include "common/log.h"

namespace {

void send_result(ipc_peer* client, uint8_t type, uint8_t result, uint32_t arg)
{
    if (!client || client->dead())
        return;
    bytes m;
    msg_put_u8(m, type);
    msg_put_u8(m, result);
    msg_put_u32(m, arg);
    client->send(m);
}

} // namespace

void server_session::ipc_reply_pending(uint8_t type, uint8_t result)
{
    if (ipc_pending.empty()) {
        ASSERT(!"ipc_pending.size() > 0");
        return;
    }
    ipc_peer* client = ipc_pending.front();
    ipc_pending.pop_front();
    if (!client)
        return; // the engine's own request, or a client that left
    const uint8_t rc = result;
    uint8_t answer = 0;
    uint32_t arg = 0;
    switch (type) {
    case msg_modify:
        ipc_reply_modify(client, rc);
        return;
    case msg_netop:
        ipc_reply_network_op(client, rc);
        return;
    case msg_create:
        answer = IPC_create_net;
        break;
    case msg_join:
        answer = IPC_join_net;
        break;
    case msg_t20_pass:
        answer = IPC_set_pass;
        break;
    case msg_t20_pi:
        answer = IPC_click_pi;
        arg = pi_value;
        break;
    case msg_t21_cli_attach:
        answer = IPC_cli_attach;
        break;
    case msg_transfer_net_ownship:
        answer = IPC_transfer_nw_ownship;
        break;
    default:
        ASSERT(!"a paired server reply");
        return;
    }
    send_result(client, answer, rc, arg);
}

void server_session::ipc_reply_network_op(ipc_peer* client, uint8_t result)
{
    send_result(client, IPC_network_op, result, 0);
}

void server_session::ipc_reply_modify(ipc_peer* client, uint8_t result) { send_result(client, IPC_fn_modify, result, 0); }

void server_session::forget_client(ipc_peer* client)
{
    // Emptied in place, so that the replies still pair with the requests of
    // the other waiting clients.
    for (ipc_peer*& waiting : ipc_pending)
        if (waiting == client)
            waiting = nullptr;
}

bool server_session::ipc_pending_push_or_refuse(ipc_peer* client, uint8_t answer_type)
{
    if (server_msg_possible()) {
        ipc_pending_push(client);
        return true;
    }
    send_result(client, answer_type, IPCR_offline, 0);
    return false;
}
