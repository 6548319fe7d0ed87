// The virtual LAN (VPN domains and their peers) is not built yet.

#include "client2/engine/engine.h"
#include "client2/engine/unbuilt.h"

int32_t engine::add_vpn_domain(const std::string& name, bool)
{
    log_printf("vpn: domain [%s] not added\n", name.c_str());
    UNBUILT("vpn", "the virtual LAN");
    return 0;
}

void engine::enable_vpn_domains() { UNBUILT("vpn", "the virtual LAN"); }

void engine::disable_vpn_domains(bool, std::vector<std::string>& names)
{
    names.clear();
    UNBUILT("vpn", "the virtual LAN");
}

void engine::setup_vpn_domain(vpn_domain*, std::set<std::string>*, bool) { UNBUILT("vpn", "the virtual LAN"); }

bool engine::delete_vpn_domain(const std::string&)
{
    UNBUILT("vpn", "the virtual LAN");
    return false;
}

void engine::renew_domain_ips(vpn_domain*, std::set<std::string>*) { UNBUILT("vpn", "the virtual LAN"); }
void engine::refresh_domain_peers(vpn_domain*) { UNBUILT("vpn", "the virtual LAN"); }
void engine::move_vpn_peer(peer*) { UNBUILT("vpn", "the virtual LAN"); }
void engine::rebind_vpn_peers() { UNBUILT("vpn", "the virtual LAN"); }
void engine::update_own_vpn_addr(bool) { UNBUILT("vpn", "the own virtual addresses"); }
void engine::send_msg_t21_log_nat() { UNBUILT("ses", "the address report"); }
void vpn_domain::disable() { UNBUILT("vpn", "the virtual LAN"); }
void vpn_domain::gw_update_lan_info() { UNBUILT("vpn", "the virtual LAN"); }
