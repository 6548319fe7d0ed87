#include "client2/ui/model/ui_model.h"

#include "common/text_forms.h"
#include "netlib2/ip6.h"

#include <algorithm>

namespace {

// Bit of shared_peer_cfg::mask that says the alias address holds.
constexpr uint32_t pc_alias_bit = 0x800;
constexpr uint32_t bits_ipv6 = 0x80;

// Ranking of two links: the lower state first, then the lower type; within
// one type a ranking word of 0 first, then the larger word, and UDP before
// TCP when the words are equal.
bool link_before(const peer_link* a, const peer_link* b)
{
    if (a->state != b->state)
        return a->state < b->state;
    if (a->kind != b->kind)
        return a->kind < b->kind;
    if (a->remote_id != b->remote_id) {
        if (a->remote_id == 0 || b->remote_id == 0)
            return a->remote_id == 0;
        return a->remote_id > b->remote_id;
    }
    return !a->tcp && b->tcp;
}

bool shares_online_network(const peer& p)
{
    for (const auto& [id, m] : p.members) {
        if (m && m->online && m->n && m->n->online)
            return true;
    }
    return false;
}

} // namespace

network::~network() = default;

peer::~peer() = default;

peer_stats::peer_stats()
{
    // The engine's control starts "first" with every bit set; the user
    // interface's copy starts at 0 until the first statistics arrive.
    ctrl.first = 0;
}

void peer::update_state()
{
    std::vector<peer_link*> order;
    order.reserve(tunnel.links.size());
    for (const auto& l : tunnel.links)
        order.push_back(l.get());
    std::sort(order.begin(), order.end(), link_before);

    if (order.empty()) {
        tunnel.best = nullptr;
        tunnel.best_state = 0;
        tunnel.link_kind = 0;
    } else {
        peer_link* b = order.front();
        tunnel.best = b;
        tunnel.best_state = b->state;
        if (b->kind == LINK_T_direct)
            tunnel.link_kind = 1;
        else
            tunnel.link_kind = (b->remote_id == 0 || b->remote_id >= 0x20000) ? 2 : 3;
    }

    bool online = shares_online_network(*this);
    if (tunnel.link_kind != 0)
        state = online ? 4 : 5;
    else if (!online)
        state = 1;
    else
        state = tunnel.tunnel_flag ? 3 : 2;
}

uint32_t peer_alias_addr(const peer& p)
{
    return p.pc && (p.pc->mask & pc_alias_bit) ? p.pc->alias_addr : 0;
}

std::string peer_address_text(const peer& p, const shared_state& own, bool* is_ip4)
{
    bool ip4 = true;
    if (!(p.domain && p.domain->ipv4_peers()) && ((p.bits & bits_ipv6) || (own.bits & bits_ipv6)))
        ip4 = false;
    if (is_ip4)
        *is_ip4 = ip4;
    if (!ip4)
        return ip6_to_text(p.vip6_addr.data());
    uint32_t alias = peer_alias_addr(p);
    return ip4_to_text(alias ? alias : p.vip4_addr);
}

std::string peer_title_text(const peer* p)
{
    if (!p)
        return {};
    return (p->nickname.empty() ? std::string("...") : p->nickname) + " - " + p->id;
}
