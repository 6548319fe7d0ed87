#pragma once

// The peer transport as the engine's other parts reach it: the peers by
// client id, every link of every tunnel, the relay limiter, the remote-test
// versions and the port-mapping contexts, the traffic counters of the
// keep-alive and the delayed tunnel rebuild, which are built here; and the
// operations and server messages of the tunnels, which the subsystem fills
// in. Until it is built the product runs `peer_transport_absent`, which
// logs once that the part is missing and reports failure; tests pass their
// own form. Loop thread only.

#include "client2/engine/transport/peer.h"
#include "client2/engine/transport/remote_test.h"
#include "client2/engine/transport/upnp.h"
#include "common/msg.h"
#include "common/rate_limiter.h"
#include "common/refcnt.h"
#include "events/evl.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct engine_ctx;

class peer_transport : public evl_cb {
public:
    explicit peer_transport(evl& loop) : evl_cb(loop) {}
    ~peer_transport() override;
    peer_transport(const peer_transport&) = delete;
    peer_transport& operator=(const peer_transport&) = delete;

    // ---- Built here ---------------------------------------------------------

    // By the engine that it serves, before anything else is called.
    void attach(engine_ctx& ctx) { ctx_ = &ctx; }
    // At the engine's start: the remote-test version that this engine
    // offers and the relay limit of the state.
    void start(uint32_t relay_limit);

    std::map<std::string, ref_ptr<peer>>& peers() { return peers_; }
    const std::map<std::string, ref_ptr<peer>>& peers() const { return peers_; }
    std::map<uint32_t, ref_ptr<struct link>>& link_map() { return link_map_; }
    const std::set<uint16_t>& remote_test_versions() const { return remote_test_versions_; }
    rate_limiter& relay_limiter() { return relay_limiter_; }
    upnp_ctx& upnp() { return upnp_; }

    // Traffic of tunnel packets since the last keep-alive: packets sent on
    // direct and on other links, bytes sent likewise, then the same
    // received. The keep-alive takes them and the transport starts again.
    using ka_counts = uint32_t[8];
    const ka_counts& ka_counters() const { return ka_counters_; }
    ka_counts& ka_counters() { return ka_counters_; }
    void ka_reset();

    // The information that the servers keep about a client (transport_info.cc):
    // the nickname update, which then asks for this client's own
    // information, the request for a client's information, and its reply
    // (message 29) about a peer or about this client.
    void send_nickname(const std::string& nickname);
    void request_t2_info(const std::string& id);
    void on_msg_t2_info(parser& p);

    // ---- Filled in by the subsystem -----------------------------------------

    virtual bool peer_has_online_network(peer* p) = 0;
    virtual void delete_link(tunnel* t, size_t index) = 0;
    virtual void set_tunnel(tunnel* t) = 0;
    virtual void service_tunnel(tunnel* t) = 0;
    virtual void tunnel_send(peer* p, const bytes& payload) = 0;
    virtual bool p2p_send(const std::string& peer_id, const bytes& packet, uint8_t last_piece, uint8_t via_server) = 0;
    // A UDP probe test described by `description` (the peer's client id and
    // the parameters, each as a text); null when it cannot be made.
    virtual remote_test_base* test_packet_create(remote_test_cb* cb, const bytes& description) = 0;
    // Runs the test; false when it could not start.
    virtual bool remote_test_start(remote_test_base* test) = 0;
    // Removes the session's port mappings and reports the end to cb.
    virtual void upnp_term(upnp_term_cb* cb, bool flag) = 0;

    // Server messages of the tunnels.
    virtual void on_msg_t2_peer(parser& p) = 0;
    virtual void on_via_server_msg(parser& p) = 0;
    virtual void on_msg_t13_tun(parser& p) = 0;
    virtual void on_msg_t15_peer(parser& p) = 0;
    virtual void on_msg_t18_peer(parser& p) = 0;
    virtual void on_server_link_packet(parser& p) = 0;
    virtual void on_msg_t24_drop_tun(parser& p) = 0;
    virtual void on_mobile_vpn_ip_request(parser& p) = 0;
    virtual void on_mobile_links(parser& p) = 0;
    virtual void on_mobile_link_frame(parser& p) = 0;
    virtual void on_msg_t27_tun_stat(parser& p) = 0;
    virtual void on_vpn_filter(parser& p) = 0;

protected:
    // Asks the servers to rebuild the tunnels of rebuild_list_ that have no
    // usable link by the time the tun_rebuild_ timer fires.
    void tunnel_rebuild_delayed();

    engine_ctx* ctx_ = nullptr;
    evl_timer tun_rebuild_{this};
    std::vector<std::string> rebuild_list_; // peer ids for the delayed tunnel rebuild

private:
    void on_msg_t2_info_self(parser& p);
    void on_timer(evl_timer& t) override;
    void on_event(evl_sock&, uint32_t) override {}

    std::map<std::string, ref_ptr<peer>> peers_;        // by client id
    std::map<uint32_t, ref_ptr<struct link>> link_map_; // every link of every tunnel
    rate_limiter relay_limiter_;
    std::set<uint16_t> remote_test_versions_;           // announced to peers
    upnp_ctx upnp_;
    session_upnp upnp_udp_;
    session_upnp upnp_tcp_;
    ka_counts ka_counters_ = {};
};

// The product's transport until the subsystem is built.
class peer_transport_absent : public peer_transport {
public:
    using peer_transport::peer_transport;

    bool peer_has_online_network(peer* p) override;
    void delete_link(tunnel* t, size_t index) override;
    void set_tunnel(tunnel* t) override;
    void service_tunnel(tunnel* t) override;
    void tunnel_send(peer* p, const bytes& payload) override;
    bool p2p_send(const std::string& peer_id, const bytes& packet, uint8_t last_piece, uint8_t via_server) override;
    remote_test_base* test_packet_create(remote_test_cb* cb, const bytes& description) override;
    bool remote_test_start(remote_test_base* test) override;
    void upnp_term(upnp_term_cb* cb, bool flag) override;
    void on_msg_t2_peer(parser& p) override;
    void on_via_server_msg(parser& p) override;
    void on_msg_t13_tun(parser& p) override;
    void on_msg_t15_peer(parser& p) override;
    void on_msg_t18_peer(parser& p) override;
    void on_server_link_packet(parser& p) override;
    void on_msg_t24_drop_tun(parser& p) override;
    void on_mobile_vpn_ip_request(parser& p) override;
    void on_mobile_links(parser& p) override;
    void on_mobile_link_frame(parser& p) override;
    void on_msg_t27_tun_stat(parser& p) override;
    void on_vpn_filter(parser& p) override;

private:
    // Logs once per kind of call that the part is missing.
    void missing(const char* what);
    std::set<std::string> logged_;
};
