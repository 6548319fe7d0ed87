// What the address sources share.

#include "client2/engine/vlan/ip_pool.h"

#include "client2/shared/vpn_domain_cfg.h"

// The range is copied as it stands, even with its end below its start; ip_pool_mgr::reconfigure
// swaps the two.
ip_pool_cfg ip_pool_cfg_of(const vpn_domain_cfg& c)
{
    ip_pool_cfg r;
    r.start = c.start_ip;
    r.end = c.end_ip;
    r.netmask = c.netmask;
    r.gateway = c.def_gateway;
    r.domain = c.dns_suffix;
    r.dns = c.dns_servers;
    return r;
}
