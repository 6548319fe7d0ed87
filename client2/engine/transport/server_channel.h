#pragma once

// The session with the servers as the transport reaches it: the server
// messages it sends (tunnel rebuild requests, link statistics, the frames
// of the links through the servers, packets for peers without a link),
// whether the session is online, the server-directed TCP sockets that TCP
// connection data takes over, and the chat packets that peers send in the
// tunnels. The server session (session/server_session.h) is the one form;
// the transport reaches it as the context's `servers`. Loop thread only.

#include "client2/engine/transport/tcp_sock.h"
#include "common/msg.h"
#include "common/refcnt.h"

#include <cstdint>

struct peer;
class rddp_session;

class server_channel {
public:
    // Frames and sends a server message; `queue` keeps it while the control
    // connection is busy rather than dropping it.
    virtual void send_server_msg(const bytes& payload, bool queue) = 0;
    // Whether send_server_msg would send now rather than drop.
    virtual bool server_msg_possible() const = 0;
    // The session is online; with `synced`, its synchronisation's last step
    // is done as well (the links through the servers carry frames only then).
    virtual bool online(bool synced) const = 0;
    // The session's socket with `id` that no link took yet, or null; and
    // taking it over (the session forgets it, the reference passes on).
    virtual tcp_sock* find_socket(const tcp_sock_id& id) const = 0;
    virtual ref_ptr<tcp_sock> take_socket(const tcp_sock_id& id) = 0;
    // A peer's chat message or typing notice, and a network's chat message;
    // `time` (seconds since 1970) is when it was sent, `road` the tunnel's
    // reliable datagrams that delivered it (null: the servers). Throw
    // parser::err on a short packet.
    virtual void on_rddp_chat(peer* p, parser& r, uint32_t time, rddp_session* road) = 0;
    virtual void on_rddp_net_chat(peer* p, parser& r, uint32_t time, rddp_session* road) = 0;
    // The peer's tunnel has new reliable datagrams, nothing sent in them yet.
    virtual void on_rddp_session(peer* p) = 0;

protected:
    ~server_channel() = default;
};
