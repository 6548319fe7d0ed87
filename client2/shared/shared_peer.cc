/*
 * Turns a peer record into a flat run of fields and back. Writer and reader walk the same
 * sequence, which is set here and not by the member order of the struct, so moving a member is
 * harmless but moving a call changes the form.
 */
#include "client2/shared/shared_peer.h"

void shared_peer_write(bytes& out, const shared_peer& r)
{
    msg_put_string(out, r.id);
    msg_put_string(out, r.nickname);
    msg_put_u32(out, r.status_bits);
    msg_put_u32(out, r.bits);
    msg_put_string(out, r.status);
    msg_put_string(out, r.vpn_domain);
    msg_put_u32(out, r.assigned_ip4);
    msg_put_u32(out, r.vip4_addr);
    // A fixed 16 bytes: the array's size is the length on both sides.
    msg_put_bytes(out, r.vip6_addr.data(), r.vip6_addr.size());
    msg_put_u8(out, r.extra);
    msg_put_u8(out, r.rvpn_valid);
    msg_put_u8(out, r.rvpn_l2);
    msg_put_u32(out, r.rvpn_ip4);
    msg_put_u8(out, r.rvpn_addr_type);
    msg_put_u32(out, r.rvpn_seen_ip4);
    msg_put_u32(out, r.unread);
    msg_put_u8(out, r.tail_flag);
    msg_write_u16_set(out, r.test_versions);
    msg_put_u32(out, r.last_proto);
}

void shared_peer_read(parser& p, shared_peer& r)
{
    r.id = msg_get_string(p);
    r.nickname = msg_get_string(p);
    r.status_bits = msg_get_u32(p);
    r.bits = msg_get_u32(p);
    r.status = msg_get_string(p);
    r.vpn_domain = msg_get_string(p);
    r.assigned_ip4 = msg_get_u32(p);
    r.vip4_addr = msg_get_u32(p);
    // Takes exactly the array's 16 bytes, so the next byte read is `extra`.
    p.read(r.vip6_addr.data(), r.vip6_addr.size());
    r.extra = msg_get_u8(p);
    r.rvpn_valid = msg_get_u8(p);
    r.rvpn_l2 = msg_get_u8(p);
    r.rvpn_ip4 = msg_get_u32(p);
    r.rvpn_addr_type = msg_get_u8(p);
    r.rvpn_seen_ip4 = msg_get_u32(p);
    r.unread = msg_get_u32(p);
    r.tail_flag = msg_get_u8(p);
    msg_read_u16_set(p, r.test_versions);
    r.last_proto = msg_get_u32(p);
}
