#pragma once

// The server messages on the control connection: the frame around each one,
// the frames that the connection refused and that wait to go out again, the
// dispatch of received messages by type to the part that handles each (a
// part of the session, the roster or the peer transport), and the messages
// that the engine core handles or sends itself (results, errors, the
// password and account changes, system messages). The session owns it; the
// other parts send through the session. Loop thread only.

#include "common/msg.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class engine_config;
class engine_state;
class ipc_peer;
struct engine_ctx;

class session_dispatch {
public:
    explicit session_dispatch(engine_ctx& ctx);
    // The password that waits for its answer and the refused frames are
    // wiped.
    ~session_dispatch();
    session_dispatch(const session_dispatch&) = delete;
    session_dispatch& operator=(const session_dispatch&) = delete;

    // ---- Framing --------------------------------------------------------------

    // Whether send would send now rather than drop.
    bool possible() const;
    // Frames and sends a message; `queue`: one the connection refuses goes
    // out again when it accepts writes.
    void send(const bytes& payload, bool queue);
    // A received frame: its message goes to its handler; a malformed one
    // ends the session.
    void on_frame(bytes& frame);
    // The message being handled; null outside a dispatch.
    parser* current() const { return cur_msg_; }
    // The connection accepts writes again: the refused frames go out.
    void flush_held();
    // The connection closed: its refused frames and its requests go.
    void connection_closed();
    // How many refused frames wait for the connection.
    size_t held_writes() const { return refused_writes_.size(); }

    // ---- The messages the core handles (fields after the type byte) ---------

    void on_ignored_msg(parser& p);
    void on_result_reply(parser& p);
    void on_msg_error(parser& p);
    void on_via_server_ack(parser& p);
    void on_msg_t20_pass(parser& p);
    void on_msg_t20_pi(parser& p);
    void on_msg_t21_cli_attach(parser& p);
    void on_msg_nat_info(parser& p);
    void on_msg_t29_cc_relay_bps(parser& p);
    // The servers' system messages (session_sysmsg.cc).
    void on_msg_sysmsg(parser& p);

    // ---- The requests the core sends ------------------------------------------

    uint8_t send_t20_pass(ipc_peer* client, const std::string& pass, const std::string& key);
    uint8_t send_cli_attach(ipc_peer* client, const std::string& account, uint8_t flag);
    // A new password was sent and its answer not yet taken.
    bool pass_pending() const { return !pending_pass_.empty(); }

private:
    engine_ctx& ctx;
    engine_config& cfg;
    engine_state& st;
    parser* cur_msg_ = nullptr;
    std::deque<bytes> refused_writes_;
    std::string pending_pass_;   // sent with msg_t20_pass; wiped when taken
    // msg_t20_pass requests sent on this connection and not yet answered;
    // a reply beyond them was not asked for and must not touch Login.Pass.
    uint32_t pass_requests_ = 0;
    std::string pending_attach_; // sent with msg_t21_cli_attach
};
