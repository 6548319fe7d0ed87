// Until the DHCP client of the bridged LAN joins: a "dhcp" gateway has no
// address source, and its members get no address.

#include "client2/engine/vlan/vpn_domain.h"

#include "common/log.h"

std::unique_ptr<ip_pool> vpn_domain::new_dhcp_client()
{
    log_printf("vpn: no dhcp client for [%s] domain\n", name.c_str());
    return nullptr;
}
