/*
 * Writes and reads one peer record field by field. Nothing in the record names its fields, so a
 * change to one function needs the same change in the other.
 */
#include "client2/shared/peer_info.h"

void peer_info_write(bytes& out, const peer_info& r)
{
    shared_peer_write(out, r.peer);
    msg_put_u8(out, r.auth_state);
    rsa_pubkey_write(out, r.key);
    msg_put_u32(out, r.crypto);
    msg_put_u32(out, r.local_options);
    msg_put_u32(out, r.peer_options);
    msg_put_u8(out, r.tunnel_error);
    // Count and links together form the list that shared_link_list_read takes back in
    // peer_info_read.
    put_len(out, static_cast<uint32_t>(r.links.size()));
    for (const shared_link& l : r.links)
        shared_link_write(out, l);
    msg_put_u32(out, r.alias);
}

void peer_info_read(parser& p, peer_info& r)
{
    shared_peer_read(p, r.peer);
    r.auth_state = msg_get_u8(p);
    rsa_pubkey_read(p, r.key);
    r.crypto = msg_get_u32(p);
    r.local_options = msg_get_u32(p);
    r.peer_options = msg_get_u32(p);
    r.tunnel_error = msg_get_u8(p);
    shared_link_list_read(p, r.links);
    r.alias = msg_get_u32(p);
}
