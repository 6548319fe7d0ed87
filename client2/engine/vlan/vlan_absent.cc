// What the virtual LAN does not build yet (the placing of peers, the own
// virtual addresses and the gateways' LAN services):
// each operation logs once that it is missing.

#include "client2/engine/vlan/vlan.h"

#include "common/log.h"

void vlan_absent::missing(const char* area, const char* what)
{
    if (logged_.insert(std::string(area) + what).second)
        log_printf("%s: %s is not built\n", area, what);
}

void vlan_absent::renew_domain_ips(vpn_domain*, std::set<std::string>*)
{
    missing("vpn", "the gateway address assignment");
}
void vlan_absent::refresh_domain_peers(vpn_domain*) { missing("vpn", "the placing of peers"); }
void vlan_absent::move_vpn_peer(peer*) { missing("vpn", "the placing of peers"); }
void vlan_absent::rebind_vpn_peers() { missing("vpn", "the placing of peers"); }
void vlan_absent::update_own_vpn_addr(bool) { missing("vpn", "the own virtual addresses"); }
void vlan_absent::gw_update_lan_info(vpn_domain*) { missing("vpn", "the gateway LAN paths"); }
void vlan_absent::set_peer_vpn_domain(member*) { missing("vpn", "the placing of peers"); }
void vlan_absent::reset_peer_vpn_domain(member*) { missing("vpn", "the placing of peers"); }
void vlan_absent::remove_vpn_peer(peer*) { missing("vpn", "the placing of peers"); }

// The domains exist, but no peer is placed in one yet, so none has an entry
// in a gateway domain.
bool vlan_absent::in_gateway_domain(peer*) { return false; }
void vlan_absent::release_ip(peer*) { missing("vpn", "the gateway address assignment"); }
void vlan_absent::send_vpn_info(peer*) { missing("vpn", "the VPN information"); }
void vlan_absent::on_rddp_vpn_info(peer*, parser&) { missing("vpn", "the VPN information"); }
void vlan_absent::send_rddp_dhcp_request(peer*) { missing("vpn", "the gateway address assignment"); }
void vlan_absent::on_rddp_dhcp(peer*, parser&) { missing("vpn", "the gateway address assignment"); }
