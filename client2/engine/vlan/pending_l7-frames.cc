// Stand-ins for the alias rewriting that the frame paths call, until its
// own file lands: no address is rewritten.

#include "client2/engine/vlan/vpn_domain.h"

void vpn_domain::nat_tap_to_peer(const nethdr&, bool, uint32_t) {}
void vpn_domain::nat_peer_to_tap(const nethdr&, bool, uint32_t) {}
