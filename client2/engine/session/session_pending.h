#pragma once

// The requests that wait for the servers' reply, and their answers. The
// servers answer the engine's requests in the order they were sent, so one
// first-in, first-out list pairs each paired reply with the oldest waiting
// client; a request left unanswered is answered by the engine itself at the
// answer time-out (Conn.Timeout). The session owns it; the UI hub queues
// its clients' requests here and the server messages' replies answer them.
// Loop thread only.

#include "events/evl.h"

#include <cstdint>
#include <deque>

class ipc_peer;
struct engine_ctx;

class session_pending : public evl_cb {
public:
    explicit session_pending(engine_ctx& ctx);
    session_pending(const session_pending&) = delete;
    session_pending& operator=(const session_pending&) = delete;

    // Queues `client` (null: the engine's own request) for the reply to a
    // request about to go out; `answer_type` is the answer it gets should
    // the servers not reply within the answer time-out.
    void push(ipc_peer* client, uint8_t answer_type);
    // For a request that needs the servers: queues the client and returns
    // true when a message can go out now; otherwise answers it at once with
    // [answer_type][255][0] and returns false.
    bool push_or_refuse(ipc_peer* client, uint8_t answer_type);
    // Answers the oldest waiting client: `type` is the server message that
    // replied (it says which answer the client gets), `result` its code.
    void reply(uint8_t type, uint8_t result);
    // Answers every request that has waited the answer time-out by `now_ms`
    // (the loop's clock) with IPCR_no_answer and takes it off the list, so
    // that neither its client nor the replies to later requests wait on a
    // reply that does not come; arms the timer for the next one. The
    // timer's handler, and the tests with a time of their own.
    void expire(uint32_t now_ms);
    void reply_network_op(ipc_peer* client, uint8_t result);
    void reply_modify(ipc_peer* client, uint8_t result);
    // A client left: its places on the list are emptied, so that the
    // replies still pair with the requests of the other clients.
    void forget_client(ipc_peer* client);
    // The clients waiting, oldest first; entries may be null (the engine's
    // own requests).
    std::deque<ipc_peer*> waiting() const;
    bool empty() const { return waiting_.empty(); }
    // Forgets the waiting clients without answering them.
    void clear();

    // The value of the last pi reply from the servers, which the pi
    // requests are answered with.
    uint32_t pi_value() const { return pi_value_; }
    void set_pi_value(uint32_t v) { pi_value_ = v; }

private:
    void on_timer(evl_timer& t) override;
    void on_event(evl_sock&, uint32_t) override {}

    struct waiting_request {
        ipc_peer* client;    // null: the engine's own request, or a client that left
        uint8_t answer_type; // what the client is answered at the time-out
        uint32_t asked_ms;   // the loop's clock when the request went out
    };
    engine_ctx& ctx_;
    std::deque<waiting_request> waiting_; // oldest first
    evl_timer timeout_{this};             // the oldest waiting request's answer time-out
    uint32_t pi_value_ = 0;               // the u32 of the last pi reply
};
