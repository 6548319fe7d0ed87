#pragma once

// What the parts below the session ask of it, in one place: the roster's
// requests for peer and network information, the virtual LAN's messages to
// the servers, and the transport's server channel (server messages, the
// session's state, the server-directed sockets and the chat packets that
// peers send in the tunnels). Each call goes to the session's part that
// handles it; the session owns this object and the context hands it to the
// lower parts as `roster_server`, `vlan_server` and `servers`. Loop thread
// only.

#include "client2/engine/roster/roster_server_cb.h"
#include "client2/engine/session/session_chat.h"
#include "client2/engine/session/session_conn.h"
#include "client2/engine/session/session_dispatch.h"
#include "client2/engine/session/session_login.h"
#include "client2/engine/session/session_networks.h"
#include "client2/engine/session/session_sockets.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/transport/server_channel.h"
#include "client2/engine/vlan/vlan_server_cb.h"

class session_services final : public roster_server_cb, public vlan_server_cb, public server_channel {
public:
    session_services(const engine_state& st, session_conn& conn, session_login& login,
                     session_dispatch& dispatch, session_networks& networks,
                     session_sockets& sockets, session_chat& chat)
        : st_(st), conn_(conn), login_(login), dispatch_(dispatch), networks_(networks),
          sockets_(sockets), chat_(chat)
    {
    }

    // roster_server_cb
    void request_peer_info(const std::string& peer_id) override { login_.request_t2_info(peer_id); }
    void request_net_online(const std::string& net_id) override
    {
        networks_.send_msg_netop(nullptr, net_id, 1 /* online */, 0);
    }
    void request_net_item(const std::string& net_id, uint8_t code) override
    {
        networks_.send_msg_t2_netw(net_id, code);
    }

    // vlan_server_cb
    void send_to_servers(const bytes& msg) override { dispatch_.send(msg, true); }
    uint32_t control_local_address() const override { return conn_.control_address(); }

    // server_channel
    void send_server_msg(const bytes& payload, bool queue) override { dispatch_.send(payload, queue); }
    bool server_msg_possible() const override { return dispatch_.possible(); }
    bool online(bool synced) const override
    {
        return synced ? st_.state == STATE_online && st_.step_done : st_.state >= STATE_online;
    }
    tcp_sock* find_socket(const tcp_sock_id& id) const override { return sockets_.find(id); }
    ref_ptr<tcp_sock> take_socket(const tcp_sock_id& id) override { return sockets_.take(id); }
    void on_rddp_chat(peer* p, parser& r, uint32_t time) override { chat_.on_rddp_chat(p, r, time); }
    void on_rddp_net_chat(peer* p, parser& r, uint32_t time) override
    {
        chat_.on_rddp_net_chat(p, r, time);
    }

private:
    const engine_state& st_;
    session_conn& conn_;
    session_login& login_;
    session_dispatch& dispatch_;
    session_networks& networks_;
    session_sockets& sockets_;
    session_chat& chat_;
};
