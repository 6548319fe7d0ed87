// What the address sources share.

#include "client2/engine/vlan/ip_pool.h"

#include "client2/shared/vpn_domain_cfg.h"

#include <cstdio>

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

std::string ip_pool_log_text(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f || c == '\\') {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
