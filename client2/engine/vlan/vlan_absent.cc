// The virtual LAN (VPN domains and their peers) is not built yet: each
// operation logs once that it is missing and reports failure.

#include "client2/engine/vlan/vlan.h"

#include "common/log.h"

void vlan_absent::missing(const char* area, const char* what)
{
    if (logged_.insert(std::string(area) + what).second)
        log_printf("%s: %s is not built\n", area, what);
}

int32_t vlan_absent::add_vpn_domain(const std::string& name, bool)
{
    log_printf("vpn: domain [%s] not added\n", name.c_str());
    missing("vpn", "the virtual LAN");
    return 0;
}

void vlan_absent::enable_vpn_domains() { missing("vpn", "the virtual LAN"); }

void vlan_absent::disable_vpn_domains(bool, std::vector<std::string>& names)
{
    names.clear();
    missing("vpn", "the virtual LAN");
}

void vlan_absent::setup_vpn_domain(vpn_domain*, std::set<std::string>*, bool) { missing("vpn", "the virtual LAN"); }

bool vlan_absent::delete_vpn_domain(const std::string&)
{
    missing("vpn", "the virtual LAN");
    return false;
}

void vlan_absent::renew_domain_ips(vpn_domain*, std::set<std::string>*) { missing("vpn", "the virtual LAN"); }
void vlan_absent::refresh_domain_peers(vpn_domain*) { missing("vpn", "the virtual LAN"); }
void vlan_absent::move_vpn_peer(peer*) { missing("vpn", "the virtual LAN"); }
void vlan_absent::rebind_vpn_peers() { missing("vpn", "the virtual LAN"); }
void vlan_absent::update_own_vpn_addr(bool) { missing("vpn", "the own virtual addresses"); }
void vlan_absent::send_msg_t21_log_nat() { missing("ses", "the address report"); }
void vlan_absent::disable(vpn_domain*) { missing("vpn", "the virtual LAN"); }
void vlan_absent::gw_update_lan_info(vpn_domain*) { missing("vpn", "the virtual LAN"); }
void vlan_absent::update_roaming_domain(network*) { missing("vpn", "the virtual LAN"); }
void vlan_absent::drop_net_vpn_domain(network*) { missing("vpn", "the virtual LAN"); }
void vlan_absent::set_net_domain_enabled(network*) { missing("vpn", "the virtual LAN"); }
void vlan_absent::set_domain_net_clients(network*, bool) { missing("vpn", "the virtual LAN"); }
void vlan_absent::set_peer_vpn_domain(member*) { missing("vpn", "the virtual LAN"); }
void vlan_absent::reset_peer_vpn_domain(member*) { missing("vpn", "the virtual LAN"); }
void vlan_absent::remove_vpn_peer(peer*) { missing("vpn", "the virtual LAN"); }

// No domain exists while the virtual LAN is missing, so no peer has an
// entry in a gateway domain.
bool vlan_absent::in_gateway_domain(peer*) { return false; }
void vlan_absent::release_ip(peer*) { missing("vpn", "the virtual LAN"); }
