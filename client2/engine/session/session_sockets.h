#pragma once

// The TCP sockets that the servers direct: listeners and bound sockets they
// have the engine open, connections to addresses they name, the pairing of
// accepted connections with their listener, closing, and the TCP echo test.
// The sockets are the session's until a link takes one: the session opens,
// connects, accepts and closes them by the servers' ids; the transport's
// TCP connection data finds a connected one and takes it over with the
// session's reference. The session owns it. Loop thread only.

#include "client2/engine/transport/tcp_serv.h"
#include "client2/engine/transport/tcp_sock.h"
#include "common/msg.h"
#include "common/refcnt.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class engine_config;
class engine_state;
struct engine_ctx;

class session_sockets : public tcp_sock_cb, public tcp_serv_cb {
public:
    explicit session_sockets(engine_ctx& ctx);
    ~session_sockets() override;
    session_sockets(const session_sockets&) = delete;
    session_sockets& operator=(const session_sockets&) = delete;

    // The servers' messages about the sockets (fields after the type byte).
    void on_msg_tcp_open(parser& p);
    void on_msg_tcp_connect(parser& p);
    void on_msg_tcp_accept(parser& p);
    void on_msg_tcp_close(parser& p);
    void on_msg_t15_ereq(parser& p);

    // Starts connecting the idle socket `s` to dst:port, through the control
    // connection's proxy unless `raw`; false when the connect failed at once.
    bool connect(tcp_sock& s, uint32_t dst, uint16_t port, bool raw);
    // The local address of the sockets: Sock.TcpAddr, else Conn.BindAddr,
    // else that of the control connection.
    uint32_t local_addr() const;
    // Closes every socket and listener that no link took.
    void close_all();
    tcp_sock* find(const tcp_sock_id& id) const;
    ref_ptr<tcp_sock> take(const tcp_sock_id& id);
    // Files a socket made elsewhere under its id, with the reference it
    // was made with (test fixtures).
    void file(tcp_sock& s) { s.set_registry(&socks_); }
    size_t count() const { return socks_.size(); }
    size_t listener_count() const { return servs_.size(); }
    // The ids of the sockets that no link took, in order.
    std::vector<tcp_sock_id> ids() const;

private:
    void on_tcp_sock_connected(tcp_sock& s) override;
    void on_tcp_sock_closed(tcp_sock& s) override;
    void on_tcp_pong(tcp_sock& s, bytes& frame) override;
    void on_tcp_link_frame(tcp_sock& s, bytes& frame) override;
    void on_tcp_accept(tcp_serv& l) override;
    // Lets go of the reference that the socket map or the listener holds.
    void release(tcp_sock& s);

    engine_ctx& ctx;
    engine_config& cfg;
    engine_state& st;
    std::map<tcp_sock_id, tcp_sock*> socks_; // by the servers' id
    std::map<tcp_sock_id, tcp_serv*> servs_; // listeners by id
};
