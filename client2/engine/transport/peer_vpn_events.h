#pragma once

// What the transport tells the virtual LAN about a peer's tunnel, and the
// VPN packets it hands on: the peer's VPN information (sent when the tunnel
// is serviced, forgotten with its last link, a legacy peer's on its first
// link, a peer's received), a gateway network's address requests and
// answers, a mobile client's address request and its place in a domain
// again after a tunnel reset. The virtual LAN (vlan/vlan.h) is the one
// form; the transport reaches it as the context's `peer_vpn`. Loop thread
// only.

class parser;
struct peer;
class vpn_domain;

class peer_vpn_events {
public:
    virtual void send_vpn_info(peer* p) = 0;
    virtual void on_rddp_vpn_info(peer* p, parser& r) = 0;
    virtual void legacy_vpn_info(peer& p) = 0;
    virtual void forget_vpn_info(peer& p) = 0;
    virtual void send_rddp_dhcp_request(peer* p) = 0;
    virtual void on_rddp_dhcp(peer* p, parser& r) = 0;
    virtual void gw_update_lan_info(vpn_domain* d) = 0;
    virtual bool in_gateway_domain(peer* p) const = 0;
    virtual void release_ip(peer* p) = 0;
    virtual void move_vpn_peer(peer* p) = 0;
    virtual void request_mobile_ip(peer* p) = 0;

protected:
    ~peer_vpn_events() = default;
};
