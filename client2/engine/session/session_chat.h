#pragma once

// Chat: texts to one peer or to every member of a network, cut into packets
// that the peer transport carries (through the servers when no link
// exists); received texts and typing notices go to the user interfaces, and
// what none of them could take is kept by the roster. Sent and received
// texts go to the chat logs. The session owns it. Loop thread only.

#include "common/msg.h"

#include <cstdint>
#include <string>

struct engine_ctx;
struct peer;

class session_chat {
public:
    explicit session_chat(engine_ctx& ctx) : ctx(ctx) {}
    session_chat(const session_chat&) = delete;
    session_chat& operator=(const session_chat&) = delete;

    // Sends a text to a peer or to the members of an online network, each
    // the whole text or none of it; both write the chat log with what was
    // sent. False when the peer's text was not handed on.
    bool im_send_peer(const std::string& peer_id, const std::string& text);
    // Whether the tunnel to the peer takes the whole text now (it holds a
    // bound of bytes not yet acknowledged); a refusal is logged.
    bool im_fits_peer(const std::string& peer_id, const std::string& text);
    bool im_send_network(const std::string& net_id, const std::string& text);
    // A peer's chat packet and network chat packet, after the type byte;
    // `time` is when it was sent. Throw parser::err when short.
    void on_rddp_chat(peer* p, parser& r, uint32_t time);
    void on_rddp_net_chat(peer* p, parser& r, uint32_t time);

private:
    engine_ctx& ctx;
};
