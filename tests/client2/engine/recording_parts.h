#pragma once

// Test forms of the peer transport, the virtual LAN and the adapter layer,
// which the engine's fixtures hand the engine in place of the product's.
// Each call is kept as a line of text in the one recorder that the three
// share, in order, naming the peer or domain it was about; the few that
// return something return what the test set. The adapter's IPv6 stack job
// only records the call; the test ends the job by calling the hub's
// on_load_ipv6_stack.

#include "client2/engine/adapter/adapter_layer.h"
#include "client2/engine/engine.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/vlan/vlan.h"
#include "client2/engine/win32/engine_host.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct seam_calls {
    std::vector<std::string> calls;
    int32_t add_domain_result = 1;
    bool delete_domain_result = true;
    // Ids that setup_vpn_domain adds to the caller's set.
    std::set<std::string> setup_adds;
    // Peers whose VPN entry the virtual LAN reports in a gateway domain.
    std::set<std::string> gateway_peers;
    // When set, test_packet_create makes a local remote test that reports
    // this at its start.
    bool local_test = false;
    // What ensure_tapdev_name answers, one try after the other; false once
    // they are used up.
    std::vector<bool> tapdev_named;
    std::string local_report;

    void reset() { *this = seam_calls(); }
    void note(const std::string& text) { calls.push_back(text); }
    // The calls whose text starts with `prefix`.
    std::vector<std::string> named(const std::string& prefix) const;
};

class recording_transport : public peer_transport {
public:
    recording_transport(evl& loop, seam_calls& rec) : peer_transport(loop), rec_(rec) {}

    void tunnel_dispatch(struct link& l, uint32_t level, uint8_t* payload, size_t len) override;
    void service_tunnel(tunnel* t) override;
    void setup_link_timers(struct link& l) override;
    void send_link_ka(struct link& l) override;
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
    seam_calls& rec_;
};

class recording_vlan : public vlan {
public:
    explicit recording_vlan(seam_calls& rec) : rec_(rec) {}

    int32_t add_vpn_domain(const std::string& name, bool start) override;
    void enable_vpn_domains() override;
    void disable_vpn_domains(bool on_shutdown, std::vector<std::string>& names) override;
    void setup_vpn_domain(vpn_domain* d, std::set<std::string>* peer_ids, bool flag) override;
    bool delete_vpn_domain(const std::string& name) override;
    void renew_domain_ips(vpn_domain* d, std::set<std::string>* peer_ids) override;
    void refresh_domain_peers(vpn_domain* d) override;
    void move_vpn_peer(peer* p) override;
    void rebind_vpn_peers() override;
    void update_own_vpn_addr(bool flag) override;
    void send_msg_t21_log_nat() override;
    void disable(vpn_domain* d) override;
    void gw_update_lan_info(vpn_domain* d) override;
    void update_roaming_domain(network* n) override;
    void drop_net_vpn_domain(network* n) override;
    void set_net_domain_enabled(network* n) override;
    void set_domain_net_clients(network* n, bool enable) override;
    void set_peer_vpn_domain(member* m) override;
    void reset_peer_vpn_domain(member* m) override;
    void remove_vpn_peer(peer* p) override;
    bool in_gateway_domain(peer* p) override;
    void release_ip(peer* p) override;

private:
    seam_calls& rec_;
};

class recording_adapter : public adapter_layer {
public:
    explicit recording_adapter(seam_calls& rec) : rec_(rec) {}

    bool load_ipv6_stack(evl& loop, netdev_cb* cb) override;
    bool task_busy() override { return false; }
    bool ensure_tapdev_name() override;

private:
    seam_calls& rec_;
};

// The three forms over one recorder, with the engine program's host
// services, ready to hand to an engine.
struct recording_parts {
    explicit recording_parts(evl& loop) : tun(loop, calls), vpn(calls), adp(calls) {}

    engine_parts parts() { return engine_parts{host, &tun, &vpn, &adp}; }

    seam_calls calls;
    win32_host_services host;
    recording_transport tun;
    recording_vlan vpn;
    recording_adapter adp;
};
