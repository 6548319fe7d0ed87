// A domain's per-peer records and the tables that find them by address
// and by MAC. Two records under one key address cannot be told apart by
// address: both are in conflict until one of them leaves.

#include "client2/engine/vlan/vpn_domain.h"

#include "common/log.h"

#include <algorithm>

namespace {

uint32_t be32(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }

// The last four bytes of the configured MAC.
uint32_t cfg_mac_key(const vpn_peer_cfg& c) { return be32(c.mac.data() + 2); }

void tell_conflict(vpn_peer* p, bool conflict)
{
    p->l3_conflict = conflict;
    if (p->cb)
        p->cb->set_conflict(conflict);
}

} // namespace

uint32_t vpn_peer_key(const vpn_peer_cfg& c)
{
    if (c.ip4_alias)
        return c.ip4_alias;
    if (c.ip4)
        return c.ip4;
    if (std::equal(VPN_ip6_prefix.begin(), VPN_ip6_prefix.end(), c.ip6.begin()))
        return be32(c.ip6.data() + 12);
    return 0;
}

vpn_peer* vpn_domain::add_peer(vpn_peer_cb* peer_cb)
{
    auto* p = new vpn_peer;
    p->domain = this;
    p->cb = peer_cb;
    peers.insert(p);
    by_ip4.emplace(0, p);
    tables_changed = true;
    return p;
}

void vpn_domain::remove_addresses(vpn_peer* p)
{
    size_t count = 0;
    for (auto it = by_mac.begin(); it != by_mac.end();) {
        if (it->second == p) {
            it = by_mac.erase(it);
            count++;
        } else {
            ++it;
        }
    }
    ASSERT(count == p->macs.size());
    p->macs.clear();

    const uint32_t key = vpn_peer_key(p->cfg);
    auto it = by_ip4.lower_bound(key);
    if (!ASSERT(it != by_ip4.end()))
        return;
    auto [first, last] = by_ip4.equal_range(key);
    auto pt = std::find_if(first, last, [p](const auto& e) { return e.second == p; });
    if (!ASSERT(pt != last))
        return;
    tables_changed = true;
    const size_t before = by_ip4.count(key);
    by_ip4.erase(pt);
    if (before == 2 && key != 0) {
        vpn_peer* other = by_ip4.find(key)->second;
        if (other->l3_conflict)
            tell_conflict(other, false);
    }
    by_cfg_mac.erase(cfg_mac_key(p->cfg));
}

void vpn_domain::set_peer_cfg(vpn_peer* p, const vpn_peer_cfg& c)
{
    if (!ASSERT(p->domain == this))
        return;
    tables_changed = true;
    remove_addresses(p);
    p->cfg = c;
    const uint32_t key = vpn_peer_key(c);
    const bool conflict = key == 0 || by_ip4.count(key) != 0;
    by_ip4.emplace(key, p);
    if (conflict && key != 0) {
        auto [first, last] = by_ip4.equal_range(key);
        for (auto it = first; it != last; ++it)
            if (it->second != p && !it->second->l3_conflict)
                tell_conflict(it->second, true);
    }
    if (p->l3_conflict != conflict)
        tell_conflict(p, conflict);
    if (uint32_t m = cfg_mac_key(c))
        by_cfg_mac[m] = p;
}

void vpn_domain::del_peer(vpn_peer* p)
{
    if (!ASSERT(p->domain == this))
        return;
    remove_addresses(p);
    // Tables that disagreed with the record (asserted above) keep no
    // pointer to it once it is gone.
    std::erase_if(by_ip4, [p](const auto& e) { return e.second == p; });
    std::erase_if(by_mac, [p](const auto& e) { return e.second == p; });
    std::erase_if(by_cfg_mac, [p](const auto& e) { return e.second == p; });
    peers.erase(p);
    p->domain = nullptr;
    delete p;
}
