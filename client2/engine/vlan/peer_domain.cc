// What the transport reaches of a peer's VPN domain (transport/peer_domain.h).

#include "client2/engine/transport/peer_domain.h"

#include "client2/engine/vlan/vpn_domain.h"

// Null for a null peer and for a peer that is in no domain; the frame functions below drop the
// frame in both cases.
vpn_domain* peer_domain(const vpn_peer* v)
{
    return v ? v->domain : nullptr;
}

bool domain_roaming(const vpn_domain& d)
{
    return d.roaming;
}

bool domain_gateway(const vpn_domain& d)
{
    return d.gateway;
}

void domain_own_addresses(const vpn_domain& d, uint32_t& dst, uint32_t& bind)
{
    // A roaming gateway uses the domain's current address for both. Every other domain gives its
    // configured address as dst and what nat_map_addr makes of that as bind.
    if (d.roaming && d.gateway) {
        dst = bind = d.addr;
        return;
    }
    dst = d.cfg.ip4;
    bind = d.nat_map_addr(dst);
}

void domain_peer_addresses(const vpn_peer& v, uint32_t& ip4, uint32_t& alias)
{
    ip4 = v.cfg.ip4;
    alias = v.cfg.ip4_alias;
}

void domain_peer_frame(vpn_peer* v, const uint8_t* packet, uint32_t len, uint8_t link_code, uint8_t net_code)
{
    if (vpn_domain* d = peer_domain(v))
        d->on_peer_frame(v, packet, len, link_code, net_code);
}

void domain_peer_l2_frame(vpn_peer* v, const uint8_t* frame, uint32_t len)
{
    if (vpn_domain* d = peer_domain(v))
        d->l2_on_peer_frame(v, frame, len);
}

void domain_peer_gw_frame(vpn_peer* v, const uint8_t* packet, uint32_t len, uint8_t link_code)
{
    if (vpn_domain* d = peer_domain(v))
        d->gw_on_peer_frame(v, packet, len, link_code);
}

void domain_peer_bare_frame(vpn_peer* v, const uint8_t* packet, uint32_t len)
{
    vpn_domain* d = peer_domain(v);
    if (!d)
        return;
    // A bare frame comes without codes, so link code 1 is filled in, and net code 0 where one is
    // needed. The roaming flag alone picks the path.
    if (d->roaming)
        d->gw_on_peer_frame(v, packet, len, 1);
    else
        d->on_peer_frame(v, packet, len, 1, 0);
}
