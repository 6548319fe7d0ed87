/*
 * Writes a domain's state and settings as one untagged run of fields and reads them back, so both
 * functions must keep the same order.
 */
#include "client2/shared/domain_info.h"

void domain_info_write(bytes& out, const domain_info& r)
{
    msg_put_string(out, r.name);
    msg_put_u8(out, r.kind);
    msg_put_u8(out, r.roaming);
    msg_put_u8(out, r.gateway);
    msg_put_string(out, r.network);
    msg_put_u32(out, r.addr);
    msg_put_u32(out, r.mask);
    msg_put_bytes(out, r.ip6.data(), r.ip6.size());
    msg_put_u8(out, r.prefix6);
    msg_put_u32(out, r.status);
    vpn_domain_cfg_write(out, r.cfg);
}

void domain_info_read(parser& p, domain_info& r)
{
    r.name = msg_get_string(p);
    r.kind = msg_get_u8(p);
    r.roaming = msg_get_u8(p);
    r.gateway = msg_get_u8(p);
    r.network = msg_get_string(p);
    r.addr = msg_get_u32(p);
    r.mask = msg_get_u32(p);
    // Takes exactly the array's 16 bytes, so resizing the array changes the format.
    p.read(r.ip6.data(), r.ip6.size());
    r.prefix6 = msg_get_u8(p);
    r.status = msg_get_u32(p);
    vpn_domain_cfg_read(p, r.cfg);
}
