// Names that the virtual LAN gives its domains.

#include "client2/engine/vlan/vlan.h"

std::string vpn_roaming_domain_name(const std::string& network_id) { return "Tarnell - " + network_id; }
