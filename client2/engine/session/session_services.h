#pragma once

// What the parts below the session ask of it, in one place: the roster's
// requests for peer and network information, the virtual LAN's messages to
// the servers, and the transport's server channel (server messages, the
// session's state, the server-directed sockets and the chat packets that
// peers send in the tunnels). Each call goes to the session's part that
// handles it. The context hands this object to the lower parts as
// `roster_server`, `vlan_server` and `servers`, so it must exist before the
// context does, and with it before the session: the engine builds it first,
// over a session that it builds later, and the object looks at the session
// only when a part calls it. Loop thread only.

#include "client2/engine/roster/roster_server_cb.h"
#include "client2/engine/session/server_session.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/transport/server_channel.h"
#include "client2/engine/vlan/vlan_server_cb.h"

class session_services final : public roster_server_cb, public vlan_server_cb, public server_channel {
public:
    // Keeps the session's address only: it may not be built yet.
    session_services(const engine_state& st, server_session& ses) : st_(st), ses_(ses) {}

    // roster_server_cb
    void request_peer_info(const std::string& peer_id) override { ses_.login().request_t2_info(peer_id); }
    void request_net_online(const std::string& net_id) override
    {
        ses_.networks().send_msg_netop(nullptr, net_id, 1 /* online */, 0);
    }
    void request_net_item(const std::string& net_id, uint8_t code) override
    {
        ses_.networks().send_msg_t2_netw(net_id, code);
    }

    // vlan_server_cb
    void send_to_servers(const bytes& msg) override { ses_.dispatch().send(msg, true); }
    uint32_t control_local_address() const override { return ses_.control_address(); }

    // server_channel
    void send_server_msg(const bytes& payload, bool queue) override { ses_.dispatch().send(payload, queue); }
    bool server_msg_possible() const override { return ses_.dispatch().possible(); }
    bool online(bool synced) const override
    {
        return synced ? st_.state == STATE_online && st_.step_done : st_.state >= STATE_online;
    }
    tcp_sock* find_socket(const tcp_sock_id& id) const override { return ses_.sockets().find(id); }
    ref_ptr<tcp_sock> take_socket(const tcp_sock_id& id) override { return ses_.sockets().take(id); }
    void on_rddp_chat(peer* p, parser& r, uint32_t time, rddp_session* road) override
    {
        ses_.chat().on_rddp_chat(p, r, time, road);
    }
    void on_rddp_session(peer* p) override { ses_.chat().on_rddp_session(p); }
    void on_rddp_net_chat(peer* p, parser& r, uint32_t time, rddp_session* road) override
    {
        ses_.chat().on_rddp_net_chat(p, r, time, road);
    }

private:
    const engine_state& st_;
    server_session& ses_;
};
