// A gateway domain's address source: made once the domain is up, replaced
// when the settings switch between the static pool and the LAN's DHCP
// server, and handed the pool settings by every configuration.

#include "client2/engine/vlan/vpn_domain.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/vlan/ip_pool_mgr.h"
#include "client2/engine/vlan/vlan.h"
#include "common/log.h"

void vpn_domain::config_pool(bool old_lan_dhcp, std::set<std::string>* clients)
{
    // Before the domain is up the gateway knows nothing of its LAN yet: the
    // config that follows its coming up makes the source.
    if (state != VPN_up)
        return;
    if (pool_ && cfg.lan_dhcp != old_lan_dhcp) {
        pool_.reset();
        log_printf("vpn: ip pool manager deleted for [%s] domain\n", name.c_str());
    }
    if (!pool_) {
        if (cfg.lan_dhcp)
            pool_ = new_dhcp_client();
        else
            pool_ = std::make_unique<ip_pool_mgr>(&ctx_.vpn.gw_dhcp());
        if (!pool_)
            return;
        log_printf("vpn: %s created for [%s] domain\n", cfg.lan_dhcp ? "dhcp client" : "ip pool manager",
                   name.c_str());
    }
    std::set<std::string> unused;
    pool_->reconfigure(ip_pool_cfg_of(cfg), clients ? *clients : unused);
}

void vpn_domain::release_pool()
{
    if (!pool_)
        return;
    pool_.reset();
    log_printf("vpn: domain [%s] - ip pool cleared\n", name.c_str());
}
