// This client's own virtual addresses and the VPN information that two
// peers exchange once their tunnel is keyed: each tells the other its
// domain's mode and address and the address it uses for the other, so that
// both can show where their views differ. Also what stands for it (a
// legacy peer's first link, a lost tunnel) and the peer's VPN alias: the
// virtual LAN's slice of a peer, which no other part writes.
//
// RDDP_vpn (big-endian), 15 bytes:
//   u8 4, u8 mode (1 layer 2), u32 the domain's address (0 in layer 2),
//   u32 its mask, u8 the address type used for the receiver, u32 the
//   address used for the receiver.

#include "client2/engine/vlan/vlan_vpn_info.h"

#include "client2/engine/vlan/vlan.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/client_events.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/store/peer_files.h"
#include "client2/engine/transport/peer_transport.h"
#include "common/log.h"
#include "common/text_forms.h"

#include <algorithm>

namespace {

// The state's Bits: IPv6 on, IPv4 off.
constexpr uint32_t bits_ip6_on = 0x20;
constexpr uint32_t bits_ip4_off = 0x80;

} // namespace

void vlan_vpn_info::update_own_vpn_addr(bool notify)
{
    const engine_state& st = ctx_->st;
    uint32_t ip4 = st.vip4_addr;
    uint32_t mask = st.vip4_mask;
    std::array<uint8_t, 16> ip6{};
    uint8_t prefix = 0;
    if (st.vip4_addr != 0 && (st.bits & bits_ip6_on)) {
        if (st.bits & bits_ip4_off) {
            ip4 = 0;
            mask = 0;
        }
        std::copy(VPN_ip6_prefix.begin(), VPN_ip6_prefix.end(), ip6.begin());
        for (int i = 0; i < 4; i++)
            ip6[12 + i] = static_cast<uint8_t>(st.vip4_addr >> (24 - 8 * i));
        prefix = 96;
    }
    const bool changed = ip4 != own_ip4_ || mask != own_mask_ || ip6 != own_ip6_ || prefix != own_prefix_;
    own_ip4_ = ip4;
    own_mask_ = mask;
    own_ip6_ = ip6;
    own_prefix_ = prefix;
    // The state record carries the own addresses to the user interfaces.
    ctx_->st.own_ip4 = ip4;
    ctx_->st.vip6_addr = ip6;
    if (notify && changed)
        ctx_->clients.ipc_set_state();
}

void vlan_vpn_info::send_vpn_info(peer* p)
{
    if (!p->vpn || !p->vpn->domain)
        return;
    const vpn_domain* d = p->vpn->domain;
    if (d->roaming || !(p->bits & PBIT_current))
        return;
    shared_peer_cfg pc;
    engine_load_peer_pc(ctx_->cfg, p->id, pc, true);
    bytes m;
    msg_put_u8(m, RDDP_vpn);
    msg_put_u8(m, d->cfg.l2 ? 1 : 0);
    msg_put_u32(m, d->cfg.l2 ? 0 : d->addr);
    msg_put_u32(m, d->mask);
    msg_put_u8(m, static_cast<uint8_t>(pc.addr_type));
    msg_put_u32(m, p->vip4_addr);
    // Acknowledged, and never through the servers: a peer without a link
    // gets it with the next key exchange.
    ctx_->tun.p2p_send(p->id, m, 1, 0);
}

void vlan_vpn_info::send_vpn_info_all(vpn_domain* d)
{
    if (d->roaming)
        return;
    v_.walk_domain_peers(d, [this](peer* p) { send_vpn_info(p); });
}

void vlan_vpn_info::on_rddp_vpn_info(peer* p, parser& r)
{
    const uint8_t mode = msg_get_u8(r);
    const uint32_t ip4 = msg_get_u32(r);
    msg_get_u32(r); // the sender's mask
    const uint8_t addr_type = msg_get_u8(r);
    const uint32_t seen = msg_get_u32(r);
    r.expect_end();

    p->rvpn_valid = 1;
    p->rvpn_l2 = mode != 0;
    p->rvpn_ip4 = ip4;
    p->rvpn_addr_type = addr_type;
    p->rvpn_seen_ip4 = seen;
    ctx_->ros.mark_changed(*p);
    const vpn_domain* d = p->vpn ? p->vpn->domain : nullptr;
    log_printf("vpn: peer [%s] uses [%s, r %s, l %s], have [%s, r %s, l %s]\n", p->id.c_str(), mode ? "L2" : "L3",
               ip4_to_text(ip4).c_str(), ip4_to_text(seen).c_str(), d && d->cfg.l2 ? "L2" : "L3",
               ip4_to_text(p->vip4_addr).c_str(), ip4_to_text(d ? d->addr : 0).c_str());
    v_.move_vpn_peer(p);
    ctx_->clients.ipc_set_peer(p);
}

void vlan_vpn_info::legacy_vpn_info(peer& p)
{
    if (p.rvpn_valid)
        return;
    p.rvpn_valid = 1;
    p.rvpn_l2 = 0;
    p.rvpn_ip4 = p.assigned_ip4;
    p.rvpn_addr_type = 1;
    p.rvpn_seen_ip4 = ctx_->st.vip4_addr;
    ctx_->ros.mark_changed(p);
    v_.move_vpn_peer(&p);
}

void vlan_vpn_info::forget_vpn_info(peer& p)
{
    p.rvpn_valid = 0;
    p.rvpn_l2 = 0;
    p.rvpn_ip4 = 0;
    p.rvpn_addr_type = 1;
    p.rvpn_seen_ip4 = 0;
    // The VPN bits go with the tunnel, but for the two that outlast its
    // reset: the domain's settings error and the address conflict.
    p.set_vlan_status(PST_vlan_bits & ~uint32_t(PST_vpn_40000 | PST_conflict), 0);
    ctx_->ros.mark_changed(p);
}

void vlan_vpn_info::set_peer_alias(peer& p, uint32_t alias)
{
    if (p.alias == alias)
        return;
    p.alias = alias;
    ctx_->ros.mark_changed(p);
}
