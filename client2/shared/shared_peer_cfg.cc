/*
 * Writes and reads a peer's settings as a form that starts with its version. The reader uses that
 * byte for one decision, whether the alias address follows at the end; the other fields have the
 * same place in each version.
 */
#include "client2/shared/shared_peer_cfg.h"

#include "client2/shared/secret_record.h"

// The form gained the VPN alias address in version 2.
void shared_peer_cfg_write(bytes& out, const shared_peer_cfg& r, secret_blanks* blanks, uint8_t version)
{
    msg_put_u8(out, version);
    msg_put_u32(out, r.mask);
    // Only the low byte travels, so a value above 255 would come back changed: 257 reads as 1.
    msg_put_u8(out, static_cast<uint8_t>(r.auth_type));
    msg_put_secret(out, r.auth_pass, blanks);
    msg_put_u32(out, r.sa_options);
    msg_put_u32(out, r.sa_mask);
    msg_put_u32(out, r.ka_tcp_link);
    msg_put_u32(out, r.ka_udp_link);
    msg_put_u32(out, r.ka_srv_link);
    msg_put_u8(out, r.link_rtt);
    msg_put_u8(out, r.link_loss);
    msg_put_u32(out, r.block_mask);
    msg_put_string(out, r.domain);
    msg_put_u8(out, r.log_traffic);
    msg_put_u8(out, static_cast<uint8_t>(r.addr_type));
    msg_put_u32(out, r.vpn_addr);
    msg_put_u32(out, r.alias_addr);
}

void shared_peer_cfg_read(parser& p, shared_peer_cfg& r)
{
    uint8_t version = msg_get_u8(p);
    r.mask = msg_get_u32(p);
    r.auth_type = msg_get_u8(p);
    r.auth_pass = msg_get_string(p);
    r.sa_options = msg_get_u32(p);
    r.sa_mask = msg_get_u32(p);
    r.ka_tcp_link = msg_get_u32(p);
    r.ka_udp_link = msg_get_u32(p);
    r.ka_srv_link = msg_get_u32(p);
    r.link_rtt = msg_get_u8(p) != 0;
    r.link_loss = msg_get_u8(p) != 0;
    r.block_mask = msg_get_u32(p);
    r.domain = msg_get_string(p);
    r.log_traffic = msg_get_u8(p);
    r.addr_type = msg_get_u8(p);
    r.vpn_addr = msg_get_u32(p);
    // Version 1 ends after vpn_addr, and reading on would consume bytes of whatever follows the
    // record. Versions 3 and 4 also pass the test.
    r.alias_addr = version >= 2 ? msg_get_u32(p) : 0;
}
