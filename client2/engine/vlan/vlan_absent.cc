// What the virtual LAN does not build yet (the gateways' LAN services):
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
void vlan_absent::release_ip(peer*) { missing("vpn", "the gateway address assignment"); }
void vlan_absent::setup_gw_vpn_peer(peer*, const vpn_peer_cfg&) { missing("vpn", "the gateway address assignment"); }
void vlan_absent::send_rddp_dhcp_request(peer*) { missing("vpn", "the gateway address assignment"); }
void vlan_absent::on_rddp_dhcp(peer*, parser&) { missing("vpn", "the gateway address assignment"); }
