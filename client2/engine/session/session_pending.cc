// Answers to the clients that wait for a server reply. The servers answer
// the engine's requests in the order they were sent, so one first-in,
// first-out list pairs each paired reply with the oldest waiting client.
// A request the servers leave unanswered is answered by the engine itself
// at the answer time-out and leaves the list: left there, it would hold up
// its client for good and take the reply to the next request.

#include "client2/engine/session/session_pending.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/engine_timers.h"
#include "client2/engine/session/server_session.h"

#include "client2/engine/store/engine_config.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/client_events.h"
#include "client2/engine/store/engine_state.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/server_msg_types.h"
#include "common/log.h"
#include "common/msec.h"

namespace {

void send_result(client_events& clients, ipc_peer* client, uint8_t type, uint8_t result, uint32_t arg)
{
    if (!client)
        return;
    bytes m;
    msg_put_u8(m, type);
    msg_put_u8(m, result);
    msg_put_u32(m, arg);
    clients.ipc_send_one_or_all(m, client); // a dead client takes nothing
}

} // namespace

session_pending::session_pending(engine_ctx& ctx) : evl_cb(ctx.loop), ctx_(ctx) {}

void session_pending::on_timer(evl_timer&) { expire(ctx_.loop.now_ms()); }

void session_pending::reply(uint8_t type, uint8_t result)
{
    if (waiting_.empty()) {
        ASSERT(!"ipc_pending.size() > 0");
        return;
    }
    ipc_peer* client = waiting_.front().client;
    waiting_.pop_front();
    if (!client)
        return; // the engine's own request, or a client that left
    const uint8_t rc = result;
    uint8_t answer = 0;
    uint32_t arg = 0;
    switch (type) {
    case msg_modify:
        reply_modify(client, rc);
        return;
    case msg_netop:
        reply_network_op(client, rc);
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
        arg = pi_value_;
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
    send_result(ctx_.clients, client, answer, rc, arg);
}

void session_pending::reply_network_op(ipc_peer* client, uint8_t result)
{
    send_result(ctx_.clients, client, IPC_network_op, result, 0);
}

void session_pending::reply_modify(ipc_peer* client, uint8_t result)
{
    send_result(ctx_.clients, client, IPC_fn_modify, result, 0);
}

void session_pending::forget_client(ipc_peer* client)
{
    // Emptied in place, so that the replies still pair with the requests of
    // the other waiting clients.
    for (waiting_request& waiting : waiting_)
        if (waiting.client == client)
            waiting.client = nullptr;
}

void session_pending::push(ipc_peer* client, uint8_t answer_type)
{
    waiting_.push_back({client, answer_type, ctx_.loop.now_ms()});
    if (!timeout_.armed())
        arm(ctx_.loop, timeout_, setting_interval("Conn.Timeout", ctx_.cfg.conn_timeout));
}

void session_pending::expire(uint32_t now_ms)
{
    ctx_.loop.timer_cancel(timeout_);
    const uint32_t limit = setting_interval("Conn.Timeout", ctx_.cfg.conn_timeout);
    // Sent in order, so the oldest are in front.
    while (!waiting_.empty() && msec_diff(now_ms, waiting_.front().asked_ms) >= limit) {
        waiting_request r = waiting_.front();
        waiting_.pop_front();
        log_printf("ses: no reply to a request (answer %d) within %u ms\n", r.answer_type, limit);
        send_result(ctx_.clients, r.client, r.answer_type, IPCR_no_answer, r.answer_type == IPC_click_pi ? pi_value_ : 0);
    }
    if (!waiting_.empty())
        arm(ctx_.loop, timeout_, limit - msec_diff(now_ms, waiting_.front().asked_ms));
}

std::deque<ipc_peer*> session_pending::waiting() const
{
    std::deque<ipc_peer*> out;
    for (const waiting_request& r : waiting_)
        out.push_back(r.client);
    return out;
}

void session_pending::clear()
{
    waiting_.clear();
    ctx_.loop.timer_cancel(timeout_);
}

bool session_pending::push_or_refuse(ipc_peer* client, uint8_t answer_type)
{
    if (ctx_.ses.server_msg_possible()) {
        push(client, answer_type);
        return true;
    }
    send_result(ctx_.clients, client, answer_type, IPCR_offline, 0);
    return false;
}
