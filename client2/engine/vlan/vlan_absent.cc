// What the virtual LAN does not build yet (the gateways' LAN paths):
// each operation logs once that it is missing.

#include "client2/engine/vlan/vlan.h"

#include "common/log.h"

void vlan_absent::missing(const char* area, const char* what)
{
    if (logged_.insert(std::string(area) + what).second)
        log_printf("%s: %s is not built\n", area, what);
}

void vlan_absent::gw_update_lan_info(vpn_domain*) { missing("vpn", "the gateway LAN paths"); }

