// The requests that manage the user-defined VPN domains: an entry of the
// settings' domain map `vpn` with a VPN domain of the same name in the
// engine. The handlers change the map and save the settings; creating,
// setting up and removing the domain itself is the virtual LAN's, which
// also tells the clients about it.

#include "client2/engine/ipc/ipc_hub.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/ipc/ipc_handlers.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/vlan/vlan.h"
#include "client2/shared/vpn_domain_cfg.h"
#include "common/log.h"

#include <algorithm>
#include <set>
#include <string>

namespace {

// Longest domain name: the domain's adapter carries it, and a link name
// holds at most 15 bytes.
constexpr size_t max_domain_name = 15;

void answer_name(ipc_peer* client, uint8_t type, uint8_t result, const std::string& name)
{
    bytes m;
    msg_put_u8(m, type);
    msg_put_u8(m, result);
    msg_put_string(m, name);
    client->send(m);
}

bool domain_name_ok(const std::string& name)
{
    if (name.empty() || name.size() > max_domain_name)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
            || c == '-';
    });
}

// The gateway's remote networks count as unchanged when the DHCP switch and
// the number of networks are the same and every new (address, mask) pair
// is among the kept ones, in any order.
bool subnets_same(const vpn_domain_cfg& now, const vpn_domain_cfg& kept)
{
    if (now.lan_dhcp != kept.lan_dhcp || now.subnets.size() != kept.subnets.size())
        return false;
    for (size_t i = 0; i < now.subnets.size(); i++) {
        if (now.subnets[i] == kept.subnets[i])
            continue;
        if (std::find(kept.subnets.begin(), kept.subnets.end(), now.subnets[i]) == kept.subnets.end())
            return false;
    }
    return true;
}

// A domain's record is stored as it came only when it passes the check:
// the domain's adapter, address pool and routes are built from it, and the
// name becomes the adapter's. An invalid one is answered with 4 and
// nothing is stored.
void on_add_domain(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string name = msg_get_string(p);
    vpn_domain_cfg rec;
    vpn_domain_cfg_read(p, rec);
    p.expect_end();
    uint8_t result;
    if (ctx.cfg.vpn.count(name)) {
        result = 2;
    } else if (!domain_name_ok(name)) {
        log_printf("vpn: add_domain refused, bad name\n");
        result = IPCR_bad_param;
    } else if (uint32_t err = vpn_domain_cfg_check(rec)) {
        log_printf("vpn: add_domain [%s] refused, check %#x\n", name.c_str(), err);
        result = IPCR_bad_param;
    } else {
        ctx.cfg.vpn[name] = rec;
        ctx.cfg.save();
        ctx.vpn.add_vpn_domain(name, true);
        result = IPCR_ok;
    }
    answer_name(client, IPC_add_domain, result, name);
}

uint8_t mod_domain(engine_ctx& ctx, const std::string& name, const vpn_domain_cfg& rec)
{
    auto it = ctx.cfg.vpn.find(name);
    if (it == ctx.cfg.vpn.end())
        return 2;
    vpn_domain_cfg& entry = it->second;
    // A gateway network's domain keeps what the network decides: its
    // address, mask and first flag, and it never turns the second on.
    if (entry.roaming
        && (rec.enabled != entry.enabled || rec.ip4 != entry.ip4 || rec.mask != entry.mask || rec.l2)) {
        log_printf("vpn: mod_domain [%s] refused, roaming\n", name.c_str());
        return IPCR_bad_param;
    }
    if (uint32_t err = vpn_domain_cfg_check(rec)) {
        log_printf("vpn: mod_domain [%s] refused, check %#x\n", name.c_str(), err);
        return IPCR_bad_param;
    }
    // The record replaces the wire part; what only the engine sets stays.
    const vpn_domain_cfg kept = entry;
    entry = rec;
    entry.roaming = kept.roaming;
    entry.gateway = kept.gateway;
    entry.net_id = kept.net_id;
    entry.note = kept.note;
    entry.deferred = kept.deferred;
    const bool roaming = entry.roaming;
    const bool gateway = entry.gateway;
    ctx.cfg.save();

    vpn_domain* known_domain = ctx.vpn.find(name);
    if (!ASSERT(known_domain))
        return IPCR_ok;
    vpn_domain* d = known_domain;
    std::set<std::string> renew;
    ctx.vpn.setup_vpn_domain(d, &renew, false);
    if (!roaming) {
        if (d->state == VPN_created)
            ctx.vpn.disable(d);
        return IPCR_ok;
    }
    if (!gateway)
        return IPCR_ok;
    // Peers of a gateway's domain take new addresses when its remote
    // networks changed; the others only when they have none yet.
    bool nets_changed = !subnets_same(rec, kept);
    ctx.ros.for_each_peer([&](peer& pr) {
        if (pr.vpn_domain == name && (nets_changed || pr.vip4_addr == 0))
            renew.insert(pr.id);
    });
    if (!renew.empty())
        ctx.vpn.gw_dhcp().renew_domain_ips(d, &renew);
    return IPCR_ok;
}

void on_mod_domain(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string name = msg_get_string(p);
    vpn_domain_cfg rec;
    vpn_domain_cfg_read(p, rec);
    p.expect_end();
    answer_name(client, IPC_mod_domain, mod_domain(ctx, name, rec), name);
}

void on_del_domain(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string name = msg_get_string(p);
    p.expect_end();
    // The built-in domain holds the peers that belong to no other: it is
    // never deleted.
    bool deleted = ASSERT(name != "Null") && ctx.vpn.delete_vpn_domain(name);
    answer_name(client, IPC_del_domain, deleted ? IPCR_ok : 2, name);
}

} // namespace

void ipc_register_domain(ipc_table& t)
{
    t.by_type[IPC_add_domain] = on_add_domain;
    t.by_type[IPC_mod_domain] = on_mod_domain;
    t.by_type[IPC_del_domain] = on_del_domain;
}
