// A "dhcp" gateway's address source: the LAN's own DHCP server, spoken to
// through this domain's adapter, which the system bridges with the LAN.

#include "client2/engine/vlan/vpn_domain.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/vlan/dhcp_client.h"
#include "client2/engine/vlan/vlan.h"

std::unique_ptr<ip_pool> vpn_domain::new_dhcp_client()
{
    return std::make_unique<dhcp_client>(&gw_, &ctx_.vpn.gw_dhcp(), ctx_.cfg, ctx_.vpn.drops_, loop());
}
