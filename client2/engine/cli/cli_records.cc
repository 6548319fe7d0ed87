/*
 * Decodes message bodies by pulling fields off the parser in wire order, straight into the
 * caller's record. The parser's position is what ties the reads together, so a swapped line or a
 * wrong width shifts the fields after it. A throw midway leaves the record partly overwritten.
 */
#include "client2/engine/cli/cli_records.h"

void cli_read_string_set(parser& p, std::set<std::string>& out)
{
    uint32_t n = get_len(p);
    // Drops what a reused record held before; a count of 0 then leaves the set empty.
    out.clear();
    // For the texts a, b, a the third insert fails and throws, with a and b still in the set.
    for (uint32_t i = 0; i < n; i++)
        if (!out.insert(msg_get_string(p)).second)
            throw parser::err();
}

void cli_list_network_read(parser& p, cli_list_network& r)
{
    r.id = msg_get_string(p);
    r.name = msg_get_string(p);
    r.online = msg_get_u8(p);
    r.flags = msg_get_u32(p);
    cli_read_string_set(p, r.join_requests);
    r.addr = msg_get_u32(p);
    r.mask = msg_get_u32(p);
    r.capacity = msg_get_u32(p);
    r.members = msg_get_u32(p);
    r.owned = msg_get_u16(p);
    r.owner = msg_get_string(p);
}

void cli_list_peer_read(parser& p, cli_list_peer& r)
{
    r.id = msg_get_string(p);
    r.nickname = msg_get_string(p);
    r.ip4 = msg_get_u32(p);
    // No length is read first: the array's own size sets how many bytes are taken.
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

void cli_domain_info_read(parser& p, cli_domain_info& r)
{
    r.name = msg_get_string(p);
    r.kind = msg_get_u8(p);
    r.roaming = msg_get_u8(p);
    r.gateway = msg_get_u8(p);
    r.network = msg_get_string(p);
    r.addr = msg_get_u32(p);
    r.mask = msg_get_u32(p);
    p.read(r.ip6.data(), r.ip6.size());
    r.prefix6 = msg_get_u8(p);
    r.status = msg_get_u32(p);
    vpn_domain_cfg_read(p, r.cfg);
}

void cli_peer_info_read(parser& p, cli_peer_info& r)
{
    shared_peer_read(p, r.peer);
    r.auth_state = msg_get_u8(p);
    rsa_pubkey_read(p, r.key);
    r.crypto = msg_get_u32(p);
    r.local_options = msg_get_u32(p);
    r.peer_options = msg_get_u32(p);
    r.tunnel_error = msg_get_u8(p);
    shared_link_list_read(p, r.links);
    // Follows the variable-length link list, so it is found only once that list is read whole.
    r.alias = msg_get_u32(p);
}
