/*
 * Writes and reads one stored key record; its fields carry no tags, so both functions must keep
 * the same order.
 */
#include "client2/shared/peer_key.h"

void peer_key_write(bytes& out, const peer_key& r)
{
    rsa_pubkey_write(out, r.key);
    msg_put_u32(out, r.stamp);
    msg_put_u8(out, r.trust);
    msg_put_u32(out, r.trust_time);
}

void peer_key_read(parser& p, peer_key& r)
{
    rsa_pubkey_read(p, r.key);
    r.stamp = msg_get_u32(p);
    r.trust = msg_get_u8(p);
    r.trust_time = msg_get_u32(p);
}
