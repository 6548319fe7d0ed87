#pragma once

// What the servers tell the transport about the links: the connection data
// that makes them (transport_conn_data.cc: a direct or relayed UDP path, a
// TCP path over a server-directed socket, paths through the server), the
// answer to a rebuild request and its delayed retry, the order to drop a
// peer's direct paths; the links through the servers, their packets and
// statistics and a peer's VPN filter (transport_server_links.cc); and the
// mobile clients' links, whose frames the servers carry bare
// (transport_mobile.cc). Owned by the peer transport, which hands out
// `servers()`. Loop thread only.

#include "client2/engine/transport/peer.h"
#include "common/msg.h"
#include "events/evl.h"

#include <cstdint>
#include <string>
#include <vector>

struct engine_ctx;
class peer_transport;

class server_links : public evl_cb {
public:
    server_links(evl& loop, peer_transport& tr) : evl_cb(loop), tr_(tr) {}
    server_links(const server_links&) = delete;
    server_links& operator=(const server_links&) = delete;

    // By the transport: the engine it serves.
    void attach(engine_ctx& ctx) { ctx_ = &ctx; }

    // The links that the servers' connection data makes: a direct or
    // relayed UDP path (28), a TCP path over a server-directed socket (48),
    // paths through the server (56); the answer to a rebuild request (44)
    // and the order to drop a peer's direct paths (68).
    void on_msg_t2_peer(parser& p);
    void on_msg_t15_peer(parser& p);
    void on_msg_t18_peer(parser& p);
    void on_msg_t13_tun(parser& p);
    void on_msg_t24_drop_tun(parser& p);
    // A tunnel packet of a server link (57), the link statistics that the
    // servers ask for (76) and a peer's VPN filter (79).
    void on_server_link_packet(parser& p);
    void on_msg_t27_tun_stat(parser& p);
    void on_vpn_filter(parser& p);
    // The servers' rates of the links through them (bits per second):
    // `low` for server links, `high` for mobile ones; every link takes
    // them at once.
    void set_relay_rates(uint32_t low, uint32_t high);

    // Server messages 70 (a mobile client asks for an address on its
    // gateway network's LAN: the request waits in the virtual LAN's queue
    // of mobile requests for the domain's address source), 71 (its link is
    // added or removed) and 72 (a frame of it). Malformed 70 and 71 throw
    // parser::err.
    void on_mobile_vpn_ip_request(parser& p);
    void on_mobile_links(parser& p);
    void on_mobile_link_frame(parser& p);
    // Server message 70: the answer to a mobile client's address request.
    void send_mobile_vpn_ip(const uint32_t (&values)[6], const std::string& text);

private:
    // Removes the tunnel's direct and relayed links; the others keep their
    // order. The caller re-evaluates with set_tunnel.
    void drop_direct_links(tunnel& t);
    // The peer that connection data names when the servers report success.
    peer* conn_data_peer(parser& msg, const char* name);
    // Asks the servers to rebuild the tunnels of rebuild_list_ that have no
    // usable link by the time the tun_rebuild_ timer fires.
    void tunnel_rebuild_delayed();
    void on_timer(evl_timer& t) override;
    void on_event(evl_sock&, uint32_t) override {}

    peer_transport& tr_;
    engine_ctx* ctx_ = nullptr;
    evl_timer tun_rebuild_{this};
    std::vector<std::string> rebuild_list_; // peer ids for the delayed tunnel rebuild
};
