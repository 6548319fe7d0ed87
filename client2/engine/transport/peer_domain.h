#pragma once

// A peer's place in the virtual LAN as the transport reaches it: the VPN
// domain that holds the peer's record, what kind of network it serves, and
// the frames that the peer sends into it. Declared here and defined by the
// virtual LAN (vlan/peer_domain.cc), so that the frame path calls straight
// into the domain, with no call through a table per packet. Loop thread
// only.

#include <cstdint>

struct vpn_peer;
class vpn_domain;

// The domain that holds the record `v` (null: none), or null.
vpn_domain* peer_domain(const vpn_peer* v);
// The domain is a gateway network's; this client is that network's gateway.
bool domain_roaming(const vpn_domain& d);
bool domain_gateway(const vpn_domain& d);
// This client's address in the domain, as probe packets name it (`dst`)
// and as sockets are bound for it (`bind`): a gateway's is the domain's
// effective address, otherwise the configured one as the domain's
// translation maps it.
void domain_own_addresses(const vpn_domain& d, uint32_t& dst, uint32_t& bind);
// The peer's IPv4 address in its domain and its local alias (0: none).
void domain_peer_addresses(const vpn_peer& v, uint32_t& ip4, uint32_t& alias);

// The frames of a peer to its domain; without a domain they go nowhere. An
// IP packet with the link code of the adapter frame it came from and its
// network code (0 IPv4, 2 IPv6); a whole layer-2 frame; a gateway
// network's packet; and a bare IPv4 packet (a mobile client's, or a probe
// test's that plays the peer), which a gateway network's domain takes as
// its own kind.
void domain_peer_frame(vpn_peer* v, const uint8_t* packet, uint32_t len, uint8_t link_code, uint8_t net_code);
void domain_peer_l2_frame(vpn_peer* v, const uint8_t* frame, uint32_t len);
void domain_peer_gw_frame(vpn_peer* v, const uint8_t* packet, uint32_t len, uint8_t link_code);
void domain_peer_bare_frame(vpn_peer* v, const uint8_t* packet, uint32_t len);
