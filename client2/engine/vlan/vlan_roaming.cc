// The domains of gateway networks: one per network, named after it, created
// when the network turns up as a gateway network, bridged with the LAN on
// the gateway and taken out of any bridge on a member, enabled with the
// network's online state and deleted with the network.

#include "client2/engine/vlan/vlan.h"

#include "client2/engine/adapter/adapter_layer.h"
#include "client2/engine/engine_core.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/roster/network.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/vlan/vlan_server_cb.h"
#include "common/log.h"

#include <algorithm>

namespace {

// The name becomes the adapter's link alias: the kernel holds at most 255
// bytes there, and a control character has no place in a name the user
// sees.
bool alias_ok(const std::string& name)
{
    return name.size() <= 255
        && std::none_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7f; });
}

} // namespace

void vlan::setup_bridge(const std::string& name)
{
    vpn_domain* d = find(name);
    if (!ASSERT(d != nullptr))
        return;
    auto ct = ctx_->cfg.vpn.find(name);
    if (!ASSERT(ct != ctx_->cfg.vpn.end() && ct->second.roaming))
        return;
    const bool add = ct->second.gateway;
    const char* op = add ? "add" : "remove";
    if (ctx_->core.cloud_policy()) {
        log_printf("vpn: setup bridge [%s] %s - not allowed in this system\n", name.c_str(), op);
        if (add)
            add_bridge(d, false, "");
        else
            del_bridge(d, false);
        return;
    }
    log_printf("vpn: setup bridge [%s] %s\n", name.c_str(), op);
    if (!add) {
        d->unbridge(ctx_->cfg.vpn_bridge);
        return;
    }
    // Vpn.BridgeTo names the LAN link; without it the link that holds the
    // control connection's local address is taken (the LAN this computer
    // reaches the servers through).
    std::string target = ctx_->cfg.bridge_to;
    if (target.empty()) {
        std::vector<ip4_adapter> adapters;
        if (!ctx_->adp.list_ip4_adapters(adapters) || adapters.empty())
            return;
        size_t i = 0;
        while (i < adapters.size() && adapters[i].address != ctx_->vlan_server.control_local_address())
            i++;
        if (!ASSERT(i < adapters.size()))
            return;
        target = adapters[i].name;
    }
    log_printf("vpn: want to bridge to '%s'\n", target.c_str());
    d->set_bridging();
    ctx_->adp.add_bridge(ctx_->loop, d->tap().name(), target, ctx_->cfg.vpn_bridge, d);
}

void vlan::add_bridge(vpn_domain* d, bool ok, const std::string& bridge)
{
    log_printf("vpn: add_bridge [%s] %s -> '%s'!\n", d->name.c_str(), ok ? "ok" : "failed", bridge.c_str());
    if (ctx_->cfg.vpn_bridge != bridge) {
        ctx_->cfg.vpn_bridge = bridge;
        ctx_->cfg.save();
    }
    set_up_again(d);
}

void vlan::del_bridge(vpn_domain* d, bool ok)
{
    log_printf("vpn: del_bridge [%s] %s!\n", d->name.c_str(), ok ? "ok" : "failed");
    if (!ctx_->cfg.vpn_bridge.empty()) {
        ctx_->cfg.vpn_bridge.clear();
        ctx_->cfg.save();
    }
    // The domain is being deleted: its adapter's removal comes next.
    if (!del_domains_.empty() && del_domains_.front()->name == d->name)
        return;
    set_up_again(d);
}

void vlan::update_roaming_domain(network* n)
{
    const std::string name = vpn_roaming_domain_name(n->rec.id);
    const bool roaming = n->rec.bits & NBIT_roaming;
    const bool gateway = !(n->rec.mshp & MBIT_spoke);
    auto ct = ctx_->cfg.vpn.find(name);
    if (ct == ctx_->cfg.vpn.end()) {
        if (!roaming)
            return;
        if (!alias_ok(name)) {
            log_printf("vpn: roaming net has an unusable domain name, no vpn domain\n");
            return;
        }
        log_printf("vpn: roaming net [%s] needs a vpn domain [%s]\n", n->rec.id.c_str(), name.c_str());
        vpn_domain_cfg c;
        c.enabled = false;
        // Not a layer-2 domain: a change of its settings that said so is
        // refused.
        c.l2 = false;
        c.roaming = true;
        c.gateway = gateway;
        c.net_id = n->rec.id;
        ctx_->cfg.vpn[name] = c;
        ctx_->cfg.save();
        add_vpn_domain(name, true);
        return;
    }
    vpn_domain_cfg& vc = ct->second;
    if (!roaming) {
        log_printf("vpn: (net: %s) no more roaming delete vpn domain [%s]\n", n->rec.id.c_str(), name.c_str());
        delete_vpn_domain(name);
        return;
    }
    if (!ASSERT(vc.roaming)) {
        log_printf("vpn: domain [%s] should be roaming in config\n", name.c_str());
        return;
    }
    log_printf("vpn: roaming domain [%s] found\n", name.c_str());
    if (vc.deferred) {
        vc.deferred = false;
        vc.gateway = gateway;
        ctx_->cfg.save();
        add_vpn_domain(name, true);
    } else if (vc.gateway != gateway) {
        vc.gateway = gateway;
        ctx_->cfg.save();
        if (vpn_domain* d = find(name))
            d->gateway = gateway;
        setup_bridge(name);
    }
}

void vlan::drop_net_vpn_domain(network* n)
{
    if (!(n->rec.bits & NBIT_roaming))
        return;
    // Members still listed go back to their default domains before the
    // domain goes.
    if (!ASSERT(ctx_->ros.member_count(*n) == 0))
        ctx_->ros.for_each_member(*n, [&](member& m) { reset_peer_vpn_domain(&m); });
    const std::string name = vpn_roaming_domain_name(n->rec.id);
    log_printf("vpn: delete domain [%s] (net: %s)\n", name.c_str(), n->rec.id.c_str());
    delete_vpn_domain(name);
}

void vlan::set_net_domain_enabled(network* n)
{
    if (!(n->rec.bits & NBIT_roaming))
        return;
    const std::string name = vpn_roaming_domain_name(n->rec.id);
    auto ct = ctx_->cfg.vpn.find(name);
    if (!ASSERT(ct != ctx_->cfg.vpn.end()))
        return;
    vpn_domain* d = find(name);
    if (!ASSERT(d != nullptr))
        return;
    log_printf("ses: %s domain [net: %s]\n", n->rec.online ? "enable" : "disable", n->rec.id.c_str());
    ct->second.enabled = n->rec.online != 0;
    if (!ct->second.enabled)
        vpn_clear_lease(ct->second);
    ctx_->cfg.save();
    setup_vpn_domain(d, nullptr, false);
}

void vlan::set_domain_net_clients(network* n, bool enable)
{
    if (!(n->rec.bits & NBIT_roaming) || !(n->rec.mshp & MBIT_spoke))
        return;
    vpn_domain* d = find(vpn_roaming_domain_name(n->rec.id));
    if (!ASSERT(d != nullptr))
        return;
    log_printf("dbg: %s net clients on (%s)\n", enable ? "enable" : "disable", d->name.c_str());
    ctx_->adp.set_netcli(ctx_->loop, d->tap().name(), enable, d);
}
