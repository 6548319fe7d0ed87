/*
 * Turns the gateway domains of a map into a byte string of length-prefixed name and data pairs,
 * and back. Each record is built in a buffer of its own before it joins the output, so the reader
 * can step over an entry as a unit. Reading adds no domains: it fills those already in the map
 * whose flags are set, so the map must be loaded first.
 */
#include "client2/engine/store/vpn_domain_file.h"

namespace {

bool is_gateway_domain(const vpn_domain_cfg& d) { return d.roaming && d.gateway; }

// Members one at a time, so that damage keeps what was read before it.
void read_data(const std::string& data, vpn_domain_cfg& d)
{
    try {
        parser p(data);
        uint8_t version = msg_get_u8(p);
        d.start_ip = msg_get_u32(p);
        d.end_ip = msg_get_u32(p);
        d.netmask = msg_get_u32(p);
        d.def_gateway = msg_get_u32(p);
        d.dns_suffix = msg_get_string(p);
        msg_read_u32_list(p, d.dns_servers);
        // A version 1 record ends after the DNS servers, so d.subnets keeps what it held.
        if (version >= 2)
            msg_read_u32_pair_list(p, d.subnets);
    } catch (const parser::err&) {
    }
}

} // namespace

bytes vpn_domain_file_write(const vpn_domain_map& vpn)
{
    bytes out;
    for (const auto& [name, d] : vpn) {
        if (!is_gateway_domain(d))
            continue;
        bytes data;
        msg_put_u8(data, 2);
        msg_put_u32(data, d.start_ip);
        msg_put_u32(data, d.end_ip);
        msg_put_u32(data, d.netmask);
        msg_put_u32(data, d.def_gateway);
        msg_put_string(data, d.dns_suffix);
        msg_write_u32_list(data, d.dns_servers);
        msg_write_u32_pair_list(data, d.subnets);
        msg_put_string(out, name);
        msg_put_string(out, data);
    }
    return out;
}

void vpn_domain_file_read(const bytes& data, vpn_domain_map& vpn)
{
    parser p(data);
    while (!p.at_end()) {
        std::string name, entry;
        try {
            name = msg_get_string(p);
            entry = msg_get_string(p);
        } catch (const parser::err&) {
            // A length that runs past the data leaves nothing readable after it.
            return;
        }
        // p already stands behind the whole entry, so damage caught in read_data does not stop the
        // entries after it.
        auto it = vpn.find(name);
        if (it != vpn.end() && is_gateway_domain(it->second))
            read_data(entry, it->second);
    }
}
