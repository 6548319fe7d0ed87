/*
 * Serialises a network record and restores it. Nothing in the stream names a field, so the calls
 * in the writer and the reader must keep the same order and widths; a field added to one belongs
 * at the same place in the other.
 */
#include "client2/shared/shared_network.h"

void shared_network_write(bytes& out, const shared_network& r)
{
    msg_put_string(out, r.id);
    msg_put_string(out, r.name);
    msg_put_string(out, r.owner);
    msg_put_u32(out, r.capacity);
    msg_put_string(out, r.welcome);
    msg_put_u32(out, r.notice_rev);
    msg_put_string(out, r.notice);
    msg_put_u32(out, r.perm);
    msg_put_u32(out, r.bits);
    msg_put_u32(out, r.mshp);
    // The two sets follow each other with the same encoding, so swapping them on one side would go
    // unnoticed and exchange banned and join_requests.
    msg_write_string_set(out, r.banned);
    msg_write_string_set(out, r.join_requests);
    msg_put_u32(out, r.extra);
    msg_put_u8(out, r.online);
    msg_put_u8(out, r.try_online);
    msg_put_u32(out, r.unread);
    msg_put_string(out, r.vpn_domain);
    msg_put_string(out, r.owner_email);
}

void shared_network_read(parser& p, shared_network& r)
{
    r.id = msg_get_string(p);
    r.name = msg_get_string(p);
    r.owner = msg_get_string(p);
    r.capacity = msg_get_u32(p);
    r.welcome = msg_get_string(p);
    r.notice_rev = msg_get_u32(p);
    r.notice = msg_get_string(p);
    r.perm = msg_get_u32(p);
    r.bits = msg_get_u32(p);
    r.mshp = msg_get_u32(p);
    msg_read_string_set(p, r.banned);
    msg_read_string_set(p, r.join_requests);
    r.extra = msg_get_u32(p);
    r.online = msg_get_u8(p);
    r.try_online = msg_get_u8(p);
    r.unread = msg_get_u32(p);
    r.vpn_domain = msg_get_string(p);
    r.owner_email = msg_get_string(p);
}
