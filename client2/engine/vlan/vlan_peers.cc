// The placing of peers in the VPN domains: every peer sits in exactly one
// domain, the one its settings name, with the VPN settings built from its
// bits, its address choice and the servers' address; members of a gateway
// network sit in that network's domain. The VPN bits of a peer's status
// word condense whether both sides agree on mode and addresses.

#include "client2/engine/vlan/vlan.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/client_events.h"
#include "client2/engine/roster/network.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/peer_files.h"
#include "client2/engine/transport/peer_transport.h"
#include "common/log.h"

#include <algorithm>

namespace {

// The peer's bits from the servers that this part reads besides those of
// the transport.
constexpr uint32_t pbit_ip6_on = 0x20;
constexpr uint32_t pbit_ip4_off = 0x80;

// The VPN bits of the status word and the bits an update keeps.
enum : uint32_t {
    VST_disabled = 0x10000,
    VST_down = 0x20000,
    VST_config_err = 0x40000,
    VST_no_ip4 = 0x100000,      // IPv4 on, but no address to use
    VST_mode = 0x200000,        // the peer's mode differs from the domain's
    VST_seen_ip4 = 0x400000,    // the peer uses another address for us than the domain's
    VST_peer_ip4 = 0x800000,    // the peer's own address differs from the one we use
    VST_subnet = 0x1000000,     // both agree but lie in different subnets
    VST_no_protocol = 0x2000000,
    VST_keep = 0xF008FFFF,
};

uint32_t domain_state_bits(const vpn_domain* d)
{
    switch (d->state) {
    case VPN_disabled:
        return VST_disabled;
    case VPN_down:
        return VST_down;
    case VPN_config_err:
        return VST_config_err;
    default:
        return 0;
    }
}

void store_vpn_bits(roster& ros, peer* p, uint32_t b)
{
    if (p->set_vlan_status(~uint32_t(VST_keep), b))
        ros.mark_changed(*p);
}

std::array<uint8_t, 16> vpn_ip6_of(uint32_t a)
{
    std::array<uint8_t, 16> v{};
    std::copy(VPN_ip6_prefix.begin(), VPN_ip6_prefix.end(), v.begin());
    for (int i = 0; i < 4; i++)
        v[12 + i] = static_cast<uint8_t>(a >> (24 - 8 * i));
    return v;
}

} // namespace

void vlan::walk_domain_peers(vpn_domain* d, const std::function<void(peer*)>& fn)
{
    // By id, each looked up afresh, so that peers added or removed by `fn`
    // never invalidate the walk; another pass catches those added while it
    // ran.
    std::set<std::string> done;
    for (bool again = true; again;) {
        again = false;
        for (const std::string& id : ctx_->ros.peer_ids()) {
            peer* p = ctx_->ros.find_peer(id);
            if (!p || !p->vpn || p->vpn->domain != d || !done.insert(id).second)
                continue;
            ref_ptr<peer> hold(p);
            fn(p);
            again = true;
        }
    }
}

void vlan::move_vpn_peer(peer* p)
{
    shared_peer_cfg pc;
    engine_load_peer_pc(ctx_->cfg, p->id, pc, true);
    vpn_domain* d = find(pc.domain);
    if (!d || d->state == VPN_deleting)
        d = find(vpn_null_domain);
    if (!d) {
        log_assert_failed("dt != domains.end()", __FILE__, __LINE__);
        return;
    }

    bool moved = false;
    if (!p->vpn || p->vpn->domain != d) {
        if (p->vpn) {
            vpn_domain* old = p->vpn->domain;
            log_printf("vpn: moving [%s] from [%s] to [%s]\n", p->id.c_str(), old->name.c_str(), d->name.c_str());
            old->del_peer(p->vpn);
            p->vpn = nullptr;
            moved = true;
        }
        p->vpn = d->add_peer(p);
        p->vpn_domain = d->name;
        ctx_->ros.mark_changed(*p);
    }

    if (d->roaming) {
        vpn_peer_cfg c = p->vpn->cfg;
        c.log_ip4 = pc.log_traffic & 1;
        gw_dhcp_.setup_gw_vpn_peer(p, c);
        return;
    }

    vpn_peer_cfg c;
    c.log_ip4 = pc.log_traffic & 1;
    c.log_ip6 = (pc.log_traffic & 2) != 0;
    if (p->bits & PBIT_current) {
        c.eth_mode = true;
        c.l3_ip4_up = !(p->bits & pbit_ip4_off);
        c.l3_ip6_up = (p->bits & pbit_ip6_on) != 0;
    } else {
        c.l3_ip4_up = true;
    }
    uint32_t a = p->assigned_ip4;
    switch (pc.addr_type) {
    case 1:
        break;
    case 2:
        a = pc.vpn_addr;
        break;
    case 3:
        a = p->rvpn_ip4;
        break;
    default:
        log_assert_failed("0", __FILE__, __LINE__);
        break;
    }
    c.ip4 = c.l3_ip4_up ? a : 0;
    if (c.l3_ip6_up)
        c.ip6 = vpn_ip6_of(a);
    c.ip4_alias = pc.mask & PCM_alias ? pc.alias_addr : 0;

    const bool changed = moved || p->vip4_addr != c.ip4 || p->vip6_addr != c.ip6;
    if (changed)
        ctx_->ros.mark_changed(*p);
    p->vip4_addr = c.ip4;
    p->vip6_addr = c.ip6;
    d->set_peer_cfg(p->vpn, c);
    refresh_all_domain_peers();
    if (changed)
        send_vpn_info(p);
}

void vlan::rebind_vpn_peers()
{
    for (const std::string& id : ctx_->ros.peer_ids()) {
        ref_ptr<peer> hold(ctx_->ros.find_peer(id));
        if (!hold)
            continue;
        move_vpn_peer(hold.get());
        ctx_->clients.ipc_set_peer(hold.get());
    }
}

void vlan::remove_vpn_peer(peer* p)
{
    if (!p->vpn)
        return;
    if (ASSERT(p->vpn->domain != nullptr))
        p->vpn->domain->del_peer(p->vpn);
    p->vpn = nullptr;
}

void vlan::peer_deleted(peer* p)
{
    remove_vpn_peer(p);
    p->vpn_domain.clear();
}

bool vlan::in_gateway_domain(peer* p) const
{
    return p->vpn && p->vpn->domain && p->vpn->domain->roaming;
}

void vlan::set_peer_vpn_domain(member* m)
{
    peer* p = m->p;
    shared_peer_cfg pc;
    engine_load_peer_pc(ctx_->cfg, p->id, pc, false);
    const std::string current = pc.mask & PCM_domain ? pc.domain : ctx_->cfg.peer_defaults.domain;
    if (m->net->rec.bits & NBIT_roaming) {
        const std::string name = vpn_roaming_domain_name(m->net->rec.id);
        if (current == name)
            return;
        pc.domain = name;
        pc.mask |= PCM_domain;
    } else {
        if (!in_gateway_domain(p))
            return;
        pc.mask &= ~PCM_domain;
    }
    store_peer_vpn_domain(p, pc);
}

void vlan::reset_peer_vpn_domain(member* m)
{
    if (!(m->net->rec.bits & NBIT_roaming))
        return;
    peer* p = m->p;
    shared_peer_cfg pc;
    engine_load_peer_pc(ctx_->cfg, p->id, pc, false);
    pc.mask &= ~PCM_domain;
    store_peer_vpn_domain(p, pc);
}

// The peer's domain is the one its file names, which move_vpn_peer reads:
// a file that could not be written leaves it in the stored one, and the
// log says which that is.
void vlan::store_peer_vpn_domain(peer* p, const shared_peer_cfg& pc)
{
    const bool own = pc.mask & PCM_domain;
    const std::string& name = own ? pc.domain : ctx_->cfg.peer_defaults.domain;
    if (engine_save_peer_pc(ctx_->cfg, p->id, pc))
        log_printf("vpn: peer %s set to %s%s\n", p->id.c_str(), name.c_str(), own ? "" : " (default)");
    else
        log_printf("vpn: peer %s not set to %s: its settings file could not be written\n", p->id.c_str(),
                   name.c_str());
    move_vpn_peer(p);
}

void vlan::update_peer_vpn_status(peer* p, vpn_domain* d)
{
    const vpn_peer_cfg& c = p->vpn->cfg;
    uint32_t b = domain_state_bits(d);
    const bool same_mode = bool(p->rvpn_l2) == d->cfg.l2;
    const bool both_l3 = same_mode && !d->cfg.l2;
    bool to_protocols = false;
    if (p->rvpn_valid) {
        if (c.l3_ip4_up && p->vip4_addr == 0)
            b |= VST_no_ip4;
        if (!same_mode) {
            b |= VST_mode;
        } else if (both_l3 && !d->ip4_on) {
            to_protocols = true;
        } else if (both_l3 && c.l3_ip4_up) {
            const bool peer_differs = p->rvpn_ip4 != p->vip4_addr;
            const bool seen_differs = p->rvpn_seen_ip4 != d->addr;
            if (peer_differs)
                b |= VST_peer_ip4;
            if (seen_differs)
                b |= VST_seen_ip4;
            if (!peer_differs && !seen_differs && (p->vip4_addr & d->mask) != (p->rvpn_seen_ip4 & d->mask))
                b |= VST_subnet;
            store_vpn_bits(ctx_->ros, p, b);
            return;
        }
    }
    // A layer-2 domain carries whole frames, whatever their protocol.
    if (!to_protocols && (d->cfg.l2 && (!p->rvpn_valid || same_mode))) {
        store_vpn_bits(ctx_->ros, p, b);
        return;
    }
    if (!to_protocols && ((p->rvpn_valid && both_l3) || d->ip4_on) && c.l3_ip4_up) {
        store_vpn_bits(ctx_->ros, p, b);
        return;
    }
    if (!d->ip6_on || !c.l3_ip6_up)
        b |= VST_no_protocol;
    store_vpn_bits(ctx_->ros, p, b);
}

void vlan::update_gw_peer_vpn_status(peer* p, vpn_domain* d)
{
    if (!ASSERT(d->roaming))
        return;
    store_vpn_bits(ctx_->ros, p, p->rvpn_valid && p->vip4_addr == 0 ? uint32_t(VST_no_ip4) : 0);
}

void vlan::refresh_domain_peers(vpn_domain* d)
{
    if (d->roaming) {
        uint32_t v = 0;
        if (d->state == VPN_down)
            v = 1;
        else if (d->state == VPN_config_err)
            v = 2;
        else if (d->state == VPN_up && d->addr == 0)
            v = 4;
        d->status = (d->status & ~7u) | v;
    }
    walk_domain_peers(d, [this, d](peer* p) {
        if (d->roaming)
            update_gw_peer_vpn_status(p, d);
        else
            update_peer_vpn_status(p, d);
        ctx_->clients.ipc_set_peer(p);
    });
}

void vlan::refresh_all_domain_peers()
{
    std::vector<vpn_domain*> all;
    for (auto& [name, d] : domains_)
        all.push_back(d.get());
    for (vpn_domain* d : all)
        refresh_domain_peers(d);
}
