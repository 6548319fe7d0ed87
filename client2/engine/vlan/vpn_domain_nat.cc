// A roaming member's translation of subnets that clash with the
// computer's own, and the alias addresses of layer-3 peers: working out the
// numbering, mapping single addresses and rewriting whole packets. The
// addresses inside payloads are vpn_nat_payload.cc's.

#include "client2/engine/vlan/vpn_domain.h"

#include "client2/engine/adapter/adapter_layer.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/vlan/find_free_subnet.h"
#include "client2/engine/vlan/vpn_nat_payload.h"
#include "common/log.h"
#include "common/text_forms.h"

#include <cstring>

namespace {

// Routed subnets wider than this are refused: a peer could otherwise make
// itself the default route.
constexpr uint32_t widest_routed_mask = 0xFF000000;

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Moves an address of the gateway's network `from` into `to`, both under `mask`.
void move_into(uint32_t& x, uint32_t from, uint32_t to, uint32_t mask)
{
    if ((x & mask) == from)
        x = (x & ~mask) | to;
}

} // namespace

// Works out the local numbering from the lease and the routed subnets, moving each that clashes
// with the computer's own networks, and fills nat_header and nat_entries, which the mapping
// functions read. It ends by telling the owner through on_remapped, also when there is no lease.
void vpn_domain::nat_resolve()
{
    const uint32_t a = cfg.lease_ip4;
    const uint32_t m = cfg.lease_mask;
    // The first octet of the virtual networks' addresses, from the servers.
    const uint32_t remap_prefix = ctx_.st.tuning[0];
    std::vector<ip4_adapter> adapters;
    uint32_t r = a;
    if (!a || !m) {
        status &= ~status_nat_unresolved;
        cfg.subnets.clear();
    } else {
        // Without the adapter list no clash can be judged, so the earlier numbering stays and
        // on_remapped is not called.
        if (!ASSERT(ctx_.adp.list_ip4_adapters(adapters)))
            return;
        if (find_free_subnet(tap_->name(), a, m, adapters, remap_prefix, r)) {
            log_printf("vpn: nat, ip conflict resolved %s -> %s\n", ip4_to_text(a).c_str(), ip4_to_text(r).c_str());
            status &= ~status_nat_unresolved;
        } else {
            log_printf("vpn: nat, could not resolve ip conflict\n");
            // The leased address is used despite the clash, and the status bit records it.
            r = a;
            status |= status_nat_unresolved;
        }
    }

    addr = r;
    mask = m;
    network = r & m;
    broadcast = network | ~m;
    const uint32_t gw_net = a & m;
    if (network != gw_net) {
        move_into(cfg.lease_router, gw_net, network, m);
        for (uint32_t& x : cfg.lease_dns)
            move_into(x, gw_net, network, m);
        for (uint32_t& x : cfg.lease_nbt_servers)
            move_into(x, gw_net, network, m);
    }
    nat_header = {network, gw_net, m};

    nat_entries.clear();
    for (auto it = cfg.subnets.begin(); it != cfg.subnets.end();) {
        const uint32_t q = it->second;
        const uint32_t p = it->first & q;
        it->first = p;
        uint32_t moved = p;
        // A /8 passes the mask test and a /7, 0xFE000000, does not. A refused subnet is erased
        // from cfg.subnets, so a member's on_arp does not answer for it.
        if ((q & widest_routed_mask) != widest_routed_mask
            || !find_free_subnet(std::string(), p, q, adapters, remap_prefix, moved)) {
            log_printf("vpn: nat, couldn't resolve ip conflict %s/%s\n", ip4_to_text(p).c_str(),
                       ip4_to_text(q).c_str());
            it = cfg.subnets.erase(it);
            continue;
        }
        // Only a moved subnet needs an entry, but the list always keeps the local form, as on_arp
        // compares with it.
        if (moved != p) {
            nat_entries.push_back({moved, p, q});
            log_printf("vpn: nat, %s/%s -> %s\n", ip4_to_text(p).c_str(), ip4_to_text(q).c_str(),
                       ip4_to_text(moved).c_str());
            it->first = moved;
        }
        ++it;
    }
    if (cb)
        cb->on_remapped(this);
}

uint32_t vpn_domain::nat_map_addr(uint32_t x) const
{
    if ((x & nat_header.mask) == nat_header.net)
        return nat_header.base | (x & ~nat_header.mask);
    for (const nat_rec& e : nat_entries)
        if ((x & e.mask) == e.net)
            return e.base | (x & ~e.mask);
    return x;
}

uint32_t vpn_domain::nat_unmap_addr(uint32_t x) const
{
    if ((x & nat_header.mask) == nat_header.base)
        return nat_header.net | (x & ~nat_header.mask);
    for (const nat_rec& e : nat_entries)
        if ((x & e.mask) == e.base)
            return e.net | (x & ~e.mask);
    return x;
}

void vpn_domain::nat_map_addr(uint8_t* a) const { put32(a, nat_map_addr(get32(a))); }
void vpn_domain::nat_unmap_addr(uint8_t* a) const { put32(a, nat_unmap_addr(get32(a))); }

void vpn_domain::nat_tap_to_peer(const nethdr& h, bool alias, uint32_t addr)
{
    nat_rewrite(h, alias, addr, false);
}

void vpn_domain::nat_peer_to_tap(const nethdr& h, bool alias, uint32_t addr)
{
    nat_rewrite(h, alias, addr, true);
}

void vpn_domain::nat_rewrite(const nethdr& h, bool alias, uint32_t new_addr, bool to_tap)
{
    // Spares packets all the work below when nothing was moved. An alias is rewritten regardless.
    if (!alias && nat_header.base == nat_header.net && nat_entries.empty())
        return;
    if ((h.mask & (NETHDR_net_bits | NETHDR_error)) != NETHDR_ip4 || !h.l3)
        return;
    uint8_t* ip = h.l3;
    const int size = static_cast<int>(ip[2] << 8 | ip[3]);
    const nat_payload kind = nat_payload_of(h);
    // Only the bytes that can change need their old form: the header's,
    // and the whole packet when a payload rewriter may run.
    const size_t saved = kind == nat_payload::none ? size_t(h.l3_end - ip) : size_t(size);
    // The buffer only grows, so packets no larger than an earlier one cause no allocation.
    if (nat_copy_.size() < size_t(size))
        nat_copy_.resize(size);
    memcpy(nat_copy_.data(), ip, saved);

    uint8_t* src = ip + 12;
    uint8_t* dst = ip + 16;
    nat_mapping::kind_t how;
    if (alias) {
        // The alias stands for the peer, which is the source of a packet to the adapter and the
        // destination of one to the peer. Only that field changes.
        uint8_t* field = to_tap ? src : dst;
        alias_pair = {get32(field), new_addr};
        put32(field, new_addr);
        how = nat_mapping::alias;
    } else if (to_tap) {
        nat_map_addr(src);
        nat_map_addr(dst);
        how = nat_mapping::map;
    } else {
        nat_unmap_addr(src);
        nat_unmap_addr(dst);
        how = nat_mapping::unmap;
    }

    const nat_packet p{h, ip, nat_copy_.data(), size};
    // Compares source and destination, 8 bytes in all, with the saved copy. If neither changed,
    // the header and transport sums still hold.
    const bool header_changed = memcmp(nat_copy_.data() + 12, src, 8) != 0;
    if (header_changed)
        nat_fix_sum(p, ip + 10, ip, src, 8, false);
    const nat_mapping m{how, this};
    switch (h.mask & NETHDR_trans_bits) {
    // An ICMP sum covers no pseudo-header, so new header addresses alone leave it valid.
    case NETHDR_icmp:
        nat_rewrite_icmp(p, m);
        break;
    case NETHDR_udp:
        // The addresses are part of the pseudo-header that the transport
        // sums cover.
        if (header_changed)
            nat_fix_sum(p, h.l4 + 6, ip, src, 8, true);
        switch (kind) {
        case nat_payload::dhcp:
            nat_rewrite_dhcp(p, m);
            break;
        case nat_payload::dns:
            nat_rewrite_dns(p, m, nat_dns_);
            break;
        case nat_payload::nbtns:
            nat_rewrite_nbtns(p, m, nat_dns_);
            break;
        case nat_payload::nbtdg:
            nat_rewrite_nbtdg(p, m);
            break;
        default:
            break;
        }
        break;
    case NETHDR_tcp:
        if (header_changed)
            nat_fix_sum(p, h.l4 + 16, ip, src, 8, false);
        break;
    default:
        break;
    }
}
