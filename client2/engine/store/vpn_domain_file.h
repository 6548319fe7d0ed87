#pragma once

// t2-engine.vpn: the address pools, DNS servers and remote networks of the
// gateway domains (domains whose roaming and gateway flags are both set),
// which the Vpn.Domain lines do not carry. A sequence of entries:
//
//   len, name; len, data
//   data: u8 version (2), start, end, netmask, gateway (u32 each),
//         len, domain name; DNS server list; remote network list (version 2)

#include "client2/engine/store/engine_config.h"
#include "common/msg.h"

// The entries of every gateway domain, in name order; empty when there is
// none.
bytes vpn_domain_file_write(const vpn_domain_map& vpn);

// Applies each entry to the gateway domain of its name; entries of other
// names are passed over. A data record that stops short leaves the members
// read before the damage; an entry whose lengths run past the data ends the
// reading.
void vpn_domain_file_read(const bytes& data, vpn_domain_map& vpn);
