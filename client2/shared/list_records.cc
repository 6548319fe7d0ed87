/*
 * Serialises the two line types field by field, each writer paired with a reader that takes the
 * same fields in the same order and widths. The lines carry no version, field tags or total length
 * of their own, so a field added, moved or resized on one side alone shifts everything read after
 * it. Change a writer and its reader together.
 */
#include "client2/shared/list_records.h"

void list_network_line_write(bytes& out, const list_network_line& r)
{
    msg_put_string(out, r.id);
    msg_put_string(out, r.name);
    msg_put_u8(out, r.online);
    msg_put_u32(out, r.flags);
    msg_write_string_set(out, r.join_requests);
    msg_put_u32(out, r.addr);
    msg_put_u32(out, r.mask);
    msg_put_u32(out, r.capacity);
    msg_put_u32(out, r.members);
    msg_put_u16(out, r.owned);
    msg_put_string(out, r.owner);
}

void list_network_line_read(parser& p, list_network_line& r)
{
    r.id = msg_get_string(p);
    r.name = msg_get_string(p);
    r.online = msg_get_u8(p);
    r.flags = msg_get_u32(p);
    msg_read_string_set(p, r.join_requests);
    r.addr = msg_get_u32(p);
    r.mask = msg_get_u32(p);
    r.capacity = msg_get_u32(p);
    r.members = msg_get_u32(p);
    r.owned = msg_get_u16(p);
    r.owner = msg_get_string(p);
}

void list_peer_line_write(bytes& out, const list_peer_line& r)
{
    msg_put_string(out, r.id);
    msg_put_string(out, r.nickname);
    msg_put_u32(out, r.ip4);
    msg_put_bytes(out, r.ip6.data(), r.ip6.size());
    msg_put_u8(out, r.online);
    msg_put_u8(out, r.kind);
    msg_put_u8(out, r.tcp);
    msg_put_u32(out, r.endpoint);
    msg_put_u16(out, r.port);
    msg_put_u16(out, r.member_state);
    msg_put_u32(out, r.alias);
    msg_put_u32(out, r.flags);
}

void list_peer_line_read(parser& p, list_peer_line& r)
{
    r.id = msg_get_string(p);
    r.nickname = msg_get_string(p);
    r.ip4 = msg_get_u32(p);
    // The 16 address bytes are read in place, with the array's own size as the count, just as the
    // writer passes it; no length is read first.
    p.read(r.ip6.data(), r.ip6.size());
    r.online = msg_get_u8(p);
    r.kind = msg_get_u8(p);
    r.tcp = msg_get_u8(p);
    r.endpoint = msg_get_u32(p);
    r.port = msg_get_u16(p);
    r.member_state = msg_get_u16(p);
    r.alias = msg_get_u32(p);
    r.flags = msg_get_u32(p);
}
