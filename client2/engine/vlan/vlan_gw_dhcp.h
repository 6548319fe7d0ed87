#pragma once

// Gateway address assignment (vlan_gw_dhcp.cc), a part of the virtual LAN
// with its own state. A member asks its gateway for an address on the
// gateway's LAN once their tunnel is up (RDDP_dhcp, type 5, request and
// reply); the gateway asks its domain's address source and answers with
// what it reports. The member keeps the lease in its domain's settings
// entry and asks for the same address after a restart. The engine's
// watcher sees each step (exchange_observer.h). The virtual LAN owns the
// part and reaches it through `vlan::gw_dhcp()`; the domains' address
// sources report to it. Loop thread only.

#include "client2/engine/vlan/ip_pool.h"

#include <set>
#include <string>
#include <vector>

class parser;
class vlan;
struct engine_ctx;
struct peer;
struct vpn_peer_cfg;
class vpn_domain;

class vlan_gw_dhcp : public ip_pool_cb {
public:
    explicit vlan_gw_dhcp(vlan& v) : v_(v) {}
    vlan_gw_dhcp(const vlan_gw_dhcp&) = delete;
    vlan_gw_dhcp& operator=(const vlan_gw_dhcp&) = delete;
    void attach(engine_ctx& ctx) { ctx_ = &ctx; }

    // Asks the peer, the member's gateway, for an address.
    void send_rddp_dhcp_request(peer* p);
    // A request (at the gateway) or a reply (at the member). Throws
    // `parser::err` on a datagram cut inside a field; a cut reply leaves
    // the lease as it was.
    void on_rddp_dhcp(peer* p, parser& r);
    // Installs a peer's VPN settings in a gateway network's domain: its
    // roaming MAC, and on a member the gateway's address as the
    // translation placed it.
    void setup_gw_vpn_peer(peer* p, const vpn_peer_cfg& c);
    // Gateway: asks the domain's source for the addresses of its connected
    // members (of those in `peer_ids` when given), once the domain is up.
    void renew_domain_ips(vpn_domain* d, std::set<std::string>* peer_ids);
    // Gives back the address that the peer's gateway domain leased to it
    // (gateway) or that the peer leased to this member.
    void release_ip(peer* p);
    void renew_peer_ip(peer* p);
    void send_rddp_dhcp_reply(peer* p, const ip_info& info);
    // A mobile client among the pending requests below gets its answer as
    // server message 70, the others an RDDP_dhcp reply.
    void on_ip_ready(const std::string& client_id, const ip_info& info) override;
    void on_ip_error(const std::string& client_id) override;
    // Mobile clients whose address was asked from a gateway's source, in
    // the order of their last request: their answer is server message 70.
    // A client asking again moves to the end.
    void queue_mobile_ip_request(const std::string& client_id);
    // A mobile client in a domain asks for its address: it is queued and
    // its domain's address source renews it.
    void request_mobile_ip(peer* p);
    std::vector<std::string> mobile_ip_requests() const { return mobile_ip_requests_; }

private:
    vlan& v_;
    engine_ctx* ctx_ = nullptr;
    std::vector<std::string> mobile_ip_requests_;
};
