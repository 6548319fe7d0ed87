#pragma once

// Someone who watches the engine's exchanges with its peers: the start of
// a tunnel's servicing (which runs the key exchange, authentication and
// option exchange), the peer-to-peer packets handed to the transport (chat,
// VPN information, address requests and answers) and the steps of a
// gateway network's address assignment. Never called per tunnel packet: a
// watcher costs nothing on the data path.
//
// The engine takes one (engine_parts::watch, usually none: the product runs
// without) and its parts call it on the loop thread, before they act on
// the event. A watcher only looks: it changes nothing of what it is shown
// and calls no part back.

#include "common/msg.h"

#include <cstdint>
#include <set>
#include <string>

struct peer;
struct vpn_peer_cfg;
class vpn_domain;

class exchange_observer {
public:
    virtual ~exchange_observer() = default;

    // The transport starts servicing the peer's tunnel; the peer's
    // kx_mark and tunnel_rebuild stand as the servicing finds them.
    virtual void on_tunnel_serviced(const peer& /*p*/) {}
    // A peer-to-peer packet (first byte: its type) for `peer_id`, as
    // p2p_send was given it.
    virtual void on_p2p_packet(const std::string& /*peer_id*/, const bytes& /*packet*/, uint8_t /*last_piece*/,
                               uint8_t /*via_server*/) {}

    // ---- A gateway network's address assignment (the virtual LAN) --------

    // A member is to ask its gateway `p` for an address.
    virtual void on_dhcp_request(const peer& /*p*/) {}
    // A request or answer from `p` arrived.
    virtual void on_dhcp_packet(const peer& /*p*/) {}
    // The peer's VPN settings are installed in its gateway domain.
    virtual void on_gw_peer_setup(const peer& /*p*/, const vpn_peer_cfg& /*c*/) {}
    // A gateway renews the addresses of its members (of `peer_ids` when
    // given).
    virtual void on_domain_ips_renewed(const vpn_domain& /*d*/, const std::set<std::string>* /*peer_ids*/) {}
    // The address that `p` holds or gave is given back.
    virtual void on_ip_released(const peer& /*p*/) {}
};
