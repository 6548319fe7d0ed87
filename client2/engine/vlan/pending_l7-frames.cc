// Stand-ins for the local answers and the alias rewriting that the frame
// paths call, until their own files land: nothing is answered and no
// address is rewritten.

#include "client2/engine/vlan/vpn_domain.h"

void vpn_domain::l3_on_arp(nethdr&) {}
void vpn_domain::dhcp_server(const nethdr&) {}
bool vpn_domain::l3_on_icmp6(const nethdr&) { return false; }
bool vpn_domain::name_answer(vpn_peer*, const nethdr&, uint8_t) { return false; }
void vpn_domain::nat_tap_to_peer(const nethdr&, bool, uint32_t) {}
void vpn_domain::nat_peer_to_tap(const nethdr&, bool, uint32_t) {}
