// The engine's set of VPN domains: one per settings entry, each with the
// adapter of its name, created, set up, enabled, disabled and deleted
// through the adapter jobs, and the engine's reactions to a domain's events.

#include "client2/engine/vlan/vlan.h"

#include "client2/engine/adapter/adapter_layer.h"
#include "client2/engine/engine_core.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/host_services.h"
#include "client2/engine/client_events.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/roster/roster.h"
#include "common/log.h"
#include "crypto/random.h"
#include "tapdev2/tap_dummy.h"

namespace {

// The fallback domain for peers whose own is missing or being deleted. It runs on a dummy adapter,
// setup_vpn_domain never enables it, and delete_vpn_domain refuses it.
const char* const null_domain = "Null";

} // namespace

void vpn_clear_lease(vpn_domain_cfg& c)
{
    c.lease_ip4 = 0;
    c.lease_mask = 0;
    c.lease_router = 0;
    c.lease_nbt_node = 0;
    c.lease_domain.clear();
    c.lease_dns.clear();
    c.lease_nbt_servers.clear();
}

vlan::~vlan() = default;

void vlan::clear()
{
    // Peers that outlive the domains keep no record of them.
    ctx_->ros.for_each_peer([&](peer& p) { remove_vpn_peer(&p); });
    domains_.clear();
    del_domains_.clear();
}

vpn_domain* vlan::adopt_domain(std::unique_ptr<vpn_domain> d)
{
    // Taken before the move, which leaves d empty. If the name is already filed, the assignment
    // destroys the domain that was there.
    vpn_domain* raw = d.get();
    domains_[raw->name] = std::move(d);
    return raw;
}

vpn_domain* vlan::find(const std::string& name) const
{
    auto it = domains_.find(name);
    return it == domains_.end() ? nullptr : it->second.get();
}

// Compares pointers, not names: once a deletion has started, its name is free in domains_ and a
// new domain may be filed under it.
bool vlan::pre_deleted(const vpn_domain* d) const
{
    for (const auto& p : del_domains_)
        if (p.get() == d)
            return true;
    return false;
}

int32_t vlan::add_vpn_domain(const std::string& name, bool create)
{
    auto ct = ctx_->cfg.vpn.find(name);
    if (ct == ctx_->cfg.vpn.end() || domains_.count(name))
        return 0;
    std::unique_ptr<tapdev> tap;
    if (name == null_domain) {
        uint8_t mac[6] = {0x7a};
        // Only the last five bytes are random. The first stays 0x7a, whose lowest bit is clear (a
        // unicast address) and whose next bit is set (locally administered).
        random_bytes(mac + 1, 5);
        tap = std::make_unique<tap_dummy>(name, mac);
    } else {
        tap = ctx_->adp.make_tap(ctx_->loop, name, reset_vdhcp_ && *reset_vdhcp_);
    }
    auto owned = std::make_unique<vpn_domain>(name, std::move(tap), this, *ctx_);
    vpn_domain* d = owned.get();
    // Filed before the adapter job starts, because on_add_tapdev finds the domain by its name.
    domains_[name] = std::move(owned);
    d->roaming = ct->second.roaming;
    d->gateway = ct->second.gateway;
    d->network_id = ct->second.net_id;
    log_printf("vpn: added [%s] domain (%s)\n", name.c_str(),
               !d->roaming ? "not roaming" : d->gateway ? "roaming, gateway" : "roaming, member");

    if (create && name != null_domain) {
        if (ASSERT(d->state == VPN_disabled))
            d->set_creating();
        ctx_->clients.ipc_set_domain(d);
        // The other domains stay paused until on_add_tapdev resumes them. Setting the domain up
        // and placing the peers are left to that callback too, hence the early return.
        ctx_->host.win32_pause_domains(*this, true);
        ctx_->adp.add_tapdev(ctx_->loop, name, this);
        return 1;
    }
    setup_vpn_domain(d, nullptr, false);
    // Peers whose settings name this domain may be sitting in "Null" until now; placing all of
    // them again brings them in.
    rebind_vpn_peers();
    return 1;
}

void vlan::on_add_tapdev(const std::string& name, bool ok)
{
    // Resumed before any check can return, so that a failed installation or a vanished domain does
    // not leave the others locked.
    ctx_->host.win32_pause_domains(*this, false);
    vpn_domain* d = find(name);
    if (!ASSERT(d != nullptr))
        return;
    log_printf("vpn: add_tapdev [%s] %s!\n", name.c_str(), ok ? "ok" : "failed");
    auto ct = ctx_->cfg.vpn.find(name);
    if (!ASSERT(ct != ctx_->cfg.vpn.end()))
        return;
    // For a roaming domain the bridge is settled first, so created() is not called here.
    if (ct->second.roaming) {
        setup_bridge(name);
        return;
    }
    d->created();
    setup_vpn_domain(d, nullptr, false);
    rebind_vpn_peers();
}

bool vlan::delete_vpn_domain(const std::string& name)
{
    if (!ASSERT(name != null_domain))
        return false;
    auto ct = ctx_->cfg.vpn.find(name);
    if (!ASSERT(ct != ctx_->cfg.vpn.end()))
        return false;
    // For a deferred entry only the settings are dropped; no domain is looked up and no adapter
    // job is started.
    if (ct->second.deferred) {
        ctx_->cfg.vpn.erase(ct);
        ctx_->cfg.save();
        return true;
    }
    auto dt = domains_.find(name);
    if (!ASSERT(dt != domains_.end()))
        return false;
    vpn_domain* d = dt->second.get();
    // Marked before the peers are moved, so that move_vpn_peer does not choose this domain again.
    d->set_deleting();
    ctx_->clients.ipc_set_domain(d);
    // The domain's peers go to their configured domain or to "Null": one
    // being deleted is never chosen.
    for (const std::string& id : ctx_->ros.peer_ids()) {
        // The lookup may find no peer, and the reference holds a found one through the move. Peers
        // without a VPN entry are placed as well; only those in another domain are skipped.
        ref_ptr<peer> p(ctx_->ros.find_peer(id));
        if (!p || (p->vpn && p->vpn->domain != d))
            continue;
        move_vpn_peer(p.get());
        ctx_->clients.ipc_set_peer(p.get());
    }
    log_printf("vpn: pre-delete domain config [%s]\n", name.c_str());
    // Ownership passes to del_domains_ before the map entry is erased, so d stays valid for the
    // unbridging and until on_del_tapdev. From here on setup_vpn_domain skips the domain.
    del_domains_.push_back(std::move(dt->second));
    domains_.erase(dt);
    if (d->cfg.roaming || ct->second.roaming)
        d->unbridge(ctx_->cfg.vpn_bridge);
    ctx_->adp.del_tapdev(ctx_->loop, name, this);
    ctx_->cfg.vpn.erase(ct);
    ctx_->cfg.save();
    return true;
}

void vlan::on_del_tapdev(const std::string& name, bool ok)
{
    if (!ASSERT(del_domains_.size()))
        return;
    // Removals are expected to finish in the order they were started, so only the oldest is
    // compared. A different name leaves the list untouched.
    vpn_domain* d = del_domains_.front().get();
    if (!ASSERT(d->name == name))
        return;
    log_printf("vpn: %s [%s] tap device\n", ok ? "removed" : "failed to remove", name.c_str());
    // The user interfaces are told while the domain still exists; the erase below destroys it.
    ctx_->clients.ipc_del_domain(d);
    ctx_->clients.ipc_set_config();
    del_domains_.erase(del_domains_.begin());
    log_printf("vpn: deleted [%s] domain\n", name.c_str());
}

void vlan::setup_vpn_domain(vpn_domain* d, std::set<std::string>* peer_ids, bool force)
{
    log_printf("dbg: setup_vpn_domain [%s]\n", d->name.c_str());
    if (pre_deleted(d)) {
        log_printf("vpn: domain pre-deleted [%s], skip setup\n", d->name.c_str());
        return;
    }
    auto it = ctx_->cfg.vpn.find(d->name);
    if (!ASSERT(it != ctx_->cfg.vpn.end()))
        return;
    // A copy, so the own addresses filled in below reach the domain but not the saved settings.
    vpn_domain_cfg conf = it->second;
    bool enabled = conf.enabled;
    if (conf.roaming) {
        // A disabled roaming domain takes its peers' addresses back: a
        // member's gateway loses its address, a gateway's members give
        // theirs back.
        if (!enabled && d->state >= VPN_disabling) {
            // Gathered first, with references, so that giving addresses back does not happen
            // inside the walk over the peers.
            std::vector<ref_ptr<peer>> in_domain;
            ctx_->ros.for_each_peer([&](peer& p) {
                if (p.vpn && p.vpn->domain == d)
                    in_domain.emplace_back(&p);
            });
            // In a member's domain the first peer is taken as the gateway, and it is set up again
            // with address 0. In a gateway's domain every peer releases its address.
            if (!conf.gateway && !in_domain.empty()) {
                vpn_peer_cfg c = in_domain.front()->vpn->cfg;
                c.ip4 = 0;
                gw_dhcp_.setup_gw_vpn_peer(in_domain.front().get(), c);
            } else if (conf.gateway) {
                for (auto& p : in_domain)
                    release_ip(p.get());
            }
        }
    } else {
        if (d->name == null_domain)
            enabled = false;
        if (conf.addr_type == VPN_ADDR_own) {
            conf.ip4 = vpn_info_.own_ip4();
            conf.mask = vpn_info_.own_mask();
            conf.ip6 = vpn_info_.own_ip6();
            conf.prefix = vpn_info_.own_prefix();
        } else {
            ASSERT(conf.addr_type == VPN_ADDR_local);
        }
    }
    const bool changed = force || conf.l2 != d->cfg.l2 || conf.ip4 != d->cfg.ip4 || conf.mask != d->cfg.mask;
    if (!enabled) {
        // A domain still being created or bridged has nothing to take down, so it only leaves that
        // state.
        if (d->state == VPN_creating || d->state == VPN_bridging)
            d->created();
        else if (d->state >= VPN_disabling)
            d->disable();
    }
    d->config(conf, peer_ids);
    // Enabled only after config(), so that it starts with the new settings. A domain already past
    // VPN_down is not started a second time.
    if (enabled && d->state <= VPN_down)
        d->enable();
    if (changed) {
        refresh_all_domain_peers();
        vpn_info_.send_vpn_info_all(d);
    }
    ctx_->clients.ipc_set_domain(d);
}

void vlan::disable(vpn_domain* d) { d->disable(); }

void vlan::enable_vpn_domains()
{
    bool save = false;
    for (auto& [name, d] : domains_) {
        auto ct = ctx_->cfg.vpn.find(name);
        if (!ASSERT(ct != ctx_->cfg.vpn.end()))
            continue;
        // An enabled domain that is not up yet is still set up again; only one that is both
        // enabled and up is left alone.
        if (ct->second.roaming || (ct->second.enabled && d->state == VPN_up))
            continue;
        log_printf("vpn: enable domain [%s]\n", name.c_str());
        if (!ct->second.enabled) {
            ct->second.enabled = true;
            save = true;
        }
        setup_vpn_domain(d.get(), nullptr, false);
    }
    if (save)
        ctx_->cfg.save();
}

void vlan::disable_vpn_domains(bool keep, std::vector<std::string>& names)
{
    names.clear();
    bool any = false;
    for (auto& [name, d] : domains_) {
        auto ct = ctx_->cfg.vpn.find(name);
        if (!ASSERT(ct != ctx_->cfg.vpn.end()))
            continue;
        log_printf("vpn: disable domain [%s]\n", name.c_str());
        // Noted before the flag is cleared, as afterwards nothing tells which domains had been
        // enabled.
        if (!ct->second.roaming && ct->second.enabled)
            names.push_back(name);
        ct->second.enabled = false;
        vpn_clear_lease(ct->second);
        // The entry now says disabled and holds no lease, so this setup takes the domain down.
        // With `keep` the entries in memory change all the same; only the save is left out.
        setup_vpn_domain(d.get(), nullptr, false);
        any = true;
    }
    if (any && !keep)
        ctx_->cfg.save();
}

void vlan::set_up_again(vpn_domain* d)
{
    // Ends the creating or bridging state first, because setup_vpn_domain chooses its steps by the
    // domain's state.
    d->created();
    setup_vpn_domain(d, nullptr, false);
    rebind_vpn_peers();
}

void vlan::on_state(vpn_domain* d, uint32_t st)
{
    refresh_domain_peers(d);
    ctx_->clients.ipc_set_domain(d);
    // The two passing states on the way up are shown to the user interfaces but not announced to
    // the peers.
    if (st != VPN_opening && st != VPN_setting_up)
        vpn_info_.send_vpn_info_all(d);
    log_printf("vpn: domain [%s] -> '%s'\n", d->name.c_str(), vpn_state_name(st));
}

void vlan::on_remapped(vpn_domain* d)
{
    ctx_->clients.ipc_set_domain(d);
    // Placing a peer again can take it out of this domain or put it back, which walk_domain_peers
    // allows for.
    walk_domain_peers(d, [this](peer* p) {
        move_vpn_peer(p);
        ctx_->clients.ipc_set_peer(p);
    });
    if (d->state == VPN_up && d->addr)
        report_.wait_for(d->name);
}

void vlan::on_up(vpn_domain* d, bool)
{
    // The LAN's address, mask and gateway are read before the setup and the renewal of the
    // members' addresses below.
    if (d->roaming && d->gateway)
        gw_update_lan_info(d);
    // The answer to the member's request sets the domain up.
    if (d->roaming && !d->gateway && d->req_pending) {
        log_printf("vpn: dhcp request pending, delay vpn setup - [%s]\n", d->name.c_str());
        return;
    }
    setup_vpn_domain(d, nullptr, false);
    if (d->roaming && d->gateway)
        gw_dhcp_.renew_domain_ips(d, nullptr);
    refresh_domain_peers(d);
    vpn_info_.send_vpn_info_all(d);
    ctx_->clients.ipc_set_domain(d);
}

void vlan::on_disabled(vpn_domain* d, bool)
{
    refresh_all_domain_peers();
    vpn_info_.send_vpn_info_all(d);
    ctx_->clients.ipc_set_domain(d);
    // The settings may have been enabled again while the domain was going down; this setup then
    // starts it.
    setup_vpn_domain(d, nullptr, false);
}

void vlan::pause_domains(bool pause)
{
    for (auto& [name, d] : domains_) {
        if (pause) {
            // The state is tested first, so a domain that was already disabled is not remembered
            // and the resume leaves it alone. A second pause finds the name in paused_ and does
            // nothing.
            if (d->state <= VPN_disabled || !paused_.insert(name).second)
                continue;
            log_printf("vpn: <vista> temporarily disabling [%s] ..\n", name.c_str());
            d->disable();
            d->locked = true;
        } else {
            if (!paused_.erase(name))
                continue;
            log_printf("vpn: <vista> re-enabling [%s] ..\n", name.c_str());
            d->locked = false;
            // Reads the settings as they are now, so a domain switched off during the pause stays
            // down.
            if (d->cfg.enabled)
                d->enable();
        }
    }
    // Names of domains deleted during the pause are not met by the loop and would otherwise stay
    // behind.
    if (!pause)
        paused_.clear();
}
