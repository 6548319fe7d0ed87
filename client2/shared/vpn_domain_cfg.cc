/*
 * Turns a domain's settings into bytes and back, and checks a filled record for mistakes. The
 * writer and the reader walk the same fields in the same order with no field tags, so a change to
 * one needs the same change in the other. Neither calls the check. The check gathers bits from the
 * static pool first and then from the remote networks.
 */
#include "client2/shared/vpn_domain_cfg.h"

#include <algorithm>

namespace {

// A mask made only of leading one bits (0 included).
bool contiguous(uint32_t mask) { return (~mask & (~mask + 1)) == 0; }

bool name_char_ok(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
}

// The single-value tests add up, so one call can report several bits; the server loop returns at
// its first fault, with the bits gathered so far.
uint32_t check_pool(const vpn_domain_cfg& r)
{
    uint32_t err = 0;
    if (!r.start_ip)
        err |= VDC_start;
    if (!r.end_ip)
        err |= VDC_end;
    const uint32_t m = r.netmask;
    // Zero needs its own test because contiguous(0) is true.
    if (!m || !contiguous(m))
        err |= VDC_netmask;
    if ((r.start_ip & m) != (r.end_ip & m) || r.start_ip > r.end_ip)
        err |= VDC_range;
    if (!r.def_gateway)
        err |= VDC_gateway;
    if ((r.def_gateway & m) != (r.start_ip & m))
        err |= VDC_gateway_net;
    if (r.dns_suffix.size() >= 256 || !std::all_of(r.dns_suffix.begin(), r.dns_suffix.end(), name_char_ok))
        err |= VDC_dns_suffix;
    for (size_t i = 0; i < r.dns_servers.size(); i++) {
        uint32_t s = r.dns_servers[i];
        if (!s)
            return err | VDC_dns_zero;
        if ((s & m) != (r.start_ip & m))
            return err | VDC_dns_net;
        // Only the entries before i are searched, so an address never matches itself.
        if (std::find(r.dns_servers.begin(), r.dns_servers.begin() + i, s) != r.dns_servers.begin() + i)
            return err | VDC_dns_dup;
    }
    return err;
}

} // namespace

void vpn_domain_cfg_write(bytes& out, const vpn_domain_cfg& r)
{
    msg_put_u8(out, r.enabled);
    msg_put_u8(out, r.l2);
    msg_put_u8(out, r.addr_type);
    msg_put_u32(out, r.ip4);
    msg_put_u32(out, r.mask);
    msg_put_bytes(out, r.ip6.data(), r.ip6.size());
    msg_put_u8(out, r.prefix);
    for (bool f : {r.local_fwd4, r.remote_fwd4, r.local_fwd6, r.remote_fwd6, r.reserved})
        msg_put_u8(out, f);
    msg_put_u8(out, r.lan_dhcp);
    msg_put_u32(out, r.start_ip);
    msg_put_u32(out, r.end_ip);
    msg_put_u32(out, r.netmask);
    msg_put_u32(out, r.def_gateway);
    msg_put_string(out, r.dns_suffix);
    msg_write_u32_list(out, r.dns_servers);
    msg_write_u32_pair_list(out, r.subnets);
}

// Fills the wire members only; the engine's own members of r keep what they held.
void vpn_domain_cfg_read(parser& p, vpn_domain_cfg& r)
{
    r.enabled = msg_get_u8(p) != 0;
    r.l2 = msg_get_u8(p) != 0;
    r.addr_type = msg_get_u8(p);
    r.ip4 = msg_get_u32(p);
    r.mask = msg_get_u32(p);
    p.read(r.ip6.data(), r.ip6.size());
    r.prefix = msg_get_u8(p);
    for (bool* f : {&r.local_fwd4, &r.remote_fwd4, &r.local_fwd6, &r.remote_fwd6, &r.reserved})
        *f = msg_get_u8(p) != 0;
    r.lan_dhcp = msg_get_u8(p) != 0;
    r.start_ip = msg_get_u32(p);
    r.end_ip = msg_get_u32(p);
    r.netmask = msg_get_u32(p);
    r.def_gateway = msg_get_u32(p);
    r.dns_suffix = msg_get_string(p);
    msg_read_u32_list(p, r.dns_servers);
    msg_read_u32_pair_list(p, r.subnets);
}

uint32_t vpn_domain_cfg_check(const vpn_domain_cfg& r)
{
    uint32_t err = r.lan_dhcp ? 0 : check_pool(r);
    for (size_t i = 0; i < r.subnets.size(); i++) {
        auto [addr, mask] = r.subnets[i];
        if (!addr)
            return err | VDC_remote_addr;
        // The top-bit test also refuses a mask of 0, which contiguous() accepts.
        if (!(mask & 0x80000000u) || !contiguous(mask))
            return err | VDC_remote_mask;
        if (addr & ~mask)
            return err | VDC_remote_addr;
        for (size_t j = 0; j < i; j++) {
            auto [a2, m2] = r.subnets[j];
            // Two networks overlap when they agree under the shorter (smaller) mask.
            uint32_t shorter = mask & m2;
            if ((addr & shorter) == (a2 & shorter))
                return err | VDC_remote_overlap;
        }
    }
    return err;
}
