// The bookkeeping of networks, peers and members: one record per network of
// the account, one peer per other client that shares a network with this
// one, one member per pair, listed both in the network and in the peer.
// Finding, making and deleting them, and what each step starts in the
// other parts: the user interfaces' events, the peer's links and tunnel,
// its place in a VPN domain, its files. Also the members' online standing
// and the deletion of what the synchronisation left stale.
//
// Every step looks its records up afresh by id, so deleting a peer or a
// member while a caller walks a list of ids is safe.

#include "client2/engine/roster/roster.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/client_events.h"
#include "client2/engine/roster/roster_server_cb.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/store/peer_files.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/roster/roster_vpn_cb.h"
#include "common/log.h"
#include "platform/file.h"

#include <algorithm>

namespace {

bool any_link(uint8_t) { return true; }

} // namespace

roster::roster(engine_ctx& ctx) : ctx_(ctx) {}

roster::~roster()
{
    clear_peers();
}

void roster::clear_peers()
{
    // Links hold sockets and sit in the transport's link map; a peer that
    // a domain still holds leaves it first.
    for (auto& [id, p] : peers_) {
        drop_links(p.get(), any_link);
        ctx_.vpn_events.remove_vpn_peer(p.get());
    }
    peers_.clear();
    stale_peers_.clear();
}

void roster::adopt_peer(ref_ptr<peer> p)
{
    std::string id = p->id;
    peers_[id] = std::move(p);
}

std::vector<std::string> roster::peer_ids() const
{
    std::vector<std::string> ids;
    ids.reserve(peers_.size());
    for (const auto& [id, p] : peers_)
        ids.push_back(id);
    return ids;
}

network* roster::find_network(const std::string& id) const
{
    auto it = networks_.find(id);
    return it == networks_.end() ? nullptr : it->second.get();
}

void roster::del_all_networks()
{
    while (!networks_.empty()) {
        size_t before = networks_.size();
        del_network(networks_.begin()->second.get());
        if (!ASSERT(networks_.size() < before))
            break; // a network that does not go would hold this loop forever
    }
}

void roster::members_offline_keeping_tunnels()
{
    for_each_peer([&](peer& pr) {
        peer* p = &pr;
        for (member* m : p->members) {
            if (!ASSERT(m))
                continue;
            if (!m->rec.online)
                continue;
            m->rec.online = 0;
            ctx_.clients.ipc_set_member(m);
        }
        if (!peer_has_online_network(*p)) {
            if (tunnel* t = &p->tun) {
                for (size_t i = 0; i < t->links.size();) {
                    if (t->links[i]->kind != LINK_T_server) {
                        i++;
                        continue;
                    }
                    size_t before = t->links.size();
                    ctx_.tun.delete_link(t, i);
                    if (!ASSERT(t->links.size() < before))
                        break;
                }
                if (p->tunnel_changed)
                    ctx_.tun.set_tunnel(t);
            }
        }
        ctx_.clients.ipc_set_peer(p);
    });
}

void roster::clear_online_pending()
{
    for (auto& [id, n] : networks_)
        n->online_pending = 0;
}

void roster::note_online_request(network& n, bool online)
{
    n.rec.try_online = online;
    n.online_pending = 1;
}

void roster::mark_stale()
{
    stale_peers_.clear();
    for (auto& [id, net] : networks_) {
        net->online_pending = 0;
        net->rec.online = 0;
        net->stale = 1;
        net->dirty = 1;
        ctx_.clients.ipc_set_network(net.get());
        for (auto& [mid, m] : net->members) {
            if (m->p)
                stale_peers_.insert(mid);
            if (m->rec.online) {
                m->rec.online = 0;
                ctx_.clients.ipc_set_member(m.get());
            }
        }
    }
}

void roster::drop_links(peer* p, bool (*drop)(uint8_t kind))
{
    tunnel* t = &p->tun;
    // From the back, so the indexes still to come stay valid while the
    // transport takes each link out of the tunnel.
    for (size_t i = t->links.size(); i-- > 0;)
        if (i < t->links.size() && drop(t->links[i]->kind))
            ctx_.tun.delete_link(t, i);
}

void roster::mark_dirty(network* n)
{
    mark_changed(*n);
    n->dirty = 1;
}

network* roster::add_network(const std::string& id, bool& created)
{
    if (network* n = find_network(id)) {
        created = false;
        n->stale = 0;
        return n;
    }
    auto n = ref_ptr<network>::adopt(new network);
    n->rec.id = id;
    mark_dirty(n.get());
    networks_[id] = n;
    created = true;
    ctx_.clients.ipc_set_network(n.get());
    log_printf("dbg: add network [%s]\n", id.c_str());
    return n.get();
}

void roster::del_network(network* net)
{
    ref_ptr<network> hold(net);
    while (!net->members.empty()) {
        auto first = net->members.begin();
        member* m = first->second.get();
        if (!m || !m->p) {
            // An entry without its record or peer cannot be taken apart
            // the usual way: it goes alone, and the rest of the network
            // still does, so no member is left pointing at a freed network.
            log_assert_failed(m ? "p" : "m", __FILE__, __LINE__);
            net->members.erase(first);
            continue;
        }
        ref_ptr<peer> p(m->p);
        std::string key = first->first;
        if (del_member(m, false))
            del_peer(p.get());
        // del_member finds the entry by the peer's id; one filed under
        // another id is still there, and goes here.
        auto again = net->members.find(key);
        if (again != net->members.end() && again->second.get() == m) {
            log_assert_failed("member filed under its peer's id", __FILE__, __LINE__);
            net->members.erase(again);
        }
    }
    if (ctx_.st.state >= STATE_sync)
        ctx_.vpn_events.drop_net_vpn_domain(net);
    size_t r = networks_.erase(net->rec.id);
    if (r != 1)
        log_assert_failed("r == 1", __FILE__, __LINE__);
    ctx_.clients.ipc_del_network(net);
    log_printf("dbg: del network [%s]\n", net->rec.id.c_str());
}

peer* roster::find_peer(const std::string& id) const
{
    auto it = peers_.find(id);
    return it == peers_.end() ? nullptr : it->second.get();
}

peer* roster::add_peer(const std::string& id, bool& created)
{
    if (peer* p = find_peer(id)) {
        created = false;
        stale_peers_.erase(id);
        return p;
    }
    ref_ptr<peer> p = ctx_.tun.make_peer(id);
    peers_[id] = p;
    mark_changed(*p);
    created = true;
    // The stored nickname shows until the servers answer; they are asked
    // every time, as only their answer carries the peer's bits (which
    // tunnel format it speaks) and address: a peer made from its stored
    // nickname alone would pass for a legacy one and never be keyed.
    std::string nickname;
    if (engine_load_peer_sta(ctx_.cfg, id, ctx_.loop.now_sec(), nickname))
        p->nickname = nickname;
    ctx_.roster_server.request_peer_info(id);
    ctx_.vpn_events.move_vpn_peer(p.get());
    ctx_.clients.ipc_set_peer(p.get());
    log_printf("dbg: added peer [%s], vpn [%s]\n", id.c_str(), p->vpn_domain.c_str());
    stale_peers_.erase(id);
    return p.get();
}

void roster::del_peer(peer* p)
{
    ref_ptr<peer> hold(p);
    if (!p->members.empty()) {
        log_assert_failed("p->networks.empty()", __FILE__, __LINE__);
        while (!p->members.empty()) {
            member* m = p->members.front();
            if (m && m->net)
                del_member(m, false);
            else
                std::erase(p->members, m);
        }
    }
    // A peer that no domain holds simply has nothing to leave.
    ctx_.vpn_events.peer_deleted(p);
    if (ctx_.st.state >= STATE_sync) {
        std::string path;
        if (peer_file_path(ctx_.cfg, "t2-cfg-", p->id, path))
            os_remove(path.c_str());
    }
    size_t r = peers_.erase(p->id);
    if (r != 1)
        log_assert_failed("r == 1", __FILE__, __LINE__);
    stale_peers_.erase(p->id);
    ctx_.clients.ipc_del_peer(p);
    log_printf("dbg: del peer [%s]\n", p->id.c_str());
}

member* roster::find_member(network* n, peer* p) const
{
    for (member* m : p->members)
        if (m && m->net == n)
            return m;
    return nullptr;
}

member* roster::find_member(const network& n, const std::string& id) const
{
    auto it = n.members.find(id);
    return it == n.members.end() ? nullptr : it->second.get();
}

bool roster::peer_has_online_network(const peer& p) const
{
    for (member* m : p.members) {
        if (!ASSERT(m && m->net))
            continue;
        // A member of a network that the roster no longer holds counts
        // for nothing.
        if (!ASSERT(find_network(m->net->rec.id) == m->net))
            continue;
        if (m->net->rec.online && m->rec.online)
            return true;
    }
    return false;
}

bool roster::gateway_online(const network& n) const
{
    return !n.members.empty() && n.members.begin()->second && n.members.begin()->second->rec.online;
}

member* roster::add_member(network* n, peer* p, bool* created)
{
    auto in_net = n->members.find(p->id);
    member* m = find_member(n, p);
    if (!m) {
        if (in_net != n->members.end()) {
            log_assert_failed("n->members.find(p->id) == n->members.end()", __FILE__, __LINE__);
            return nullptr;
        }
        if (!created)
            return nullptr;
        auto made = std::make_unique<member>();
        made->net = n;
        made->p = p;
        m = made.get();
        n->members[p->id] = std::move(made);
        p->members.push_back(m);
        ctx_.clients.ipc_set_member(m);
        log_printf("dbg: add member [%s] -> [%s]\n", p->id.c_str(), n->rec.id.c_str());
        ctx_.vpn_events.set_peer_vpn_domain(m);
        *created = true;
        return m;
    }
    if (in_net == n->members.end()) {
        log_assert_failed("n->members.find(p->id) != n->members.end()", __FILE__, __LINE__);
        return nullptr;
    }
    if (!in_net->second)
        log_assert_failed("m", __FILE__, __LINE__);
    if (created)
        *created = false;
    return m;
}

bool roster::del_member(member* m, bool announce)
{
    network* n = m->net;
    peer* p = m->p;
    m->rec.online = 0;
    // The network's list owns the member; it is freed when this returns.
    std::unique_ptr<member> owned;
    size_t r1 = 0;
    auto it = n->members.find(p->id);
    if (it != n->members.end() && it->second.get() == m) {
        owned = std::move(it->second);
        n->members.erase(it);
        r1 = 1;
    }
    size_t r2 = std::erase(p->members, m);
    if (r1 != 1 || r2 != 1)
        log_assert_failed("r1 == 1 && r2 == 1", __FILE__, __LINE__);
    log_printf("dbg: del member [%s] -- [%s]\n", p->id.c_str(), n->rec.id.c_str());
    if (!peer_has_online_network(*p)) {
        drop_links(p, any_link);
        if (is_changed(*p))
            ctx_.tun.set_tunnel(&p->tun);
    }
    if (ctx_.st.state >= STATE_sync)
        ctx_.vpn_events.reset_peer_vpn_domain(m);
    if (p->members.empty())
        return true; // the caller deletes the peer, and del_peer tells
    if (announce)
        ctx_.clients.ipc_del_member(m);
    return false;
}

void roster::on_member_online(member* m)
{
    if (m->rec.online)
        return;
    peer* p = m->p;
    network* n = m->net;
    ctx_.tun.service().restart_peer(*p);
    if (!peer_has_online_network(*p)) {
        // A peer that no online network held has links from an earlier
        // standing: relayed and server links are made anew, direct ones
        // too unless the peer keeps them (bit 0x40).
        if (p->bits & PBIT_keep_direct)
            drop_links(p, [](uint8_t k) { return k == LINK_T_server || k == LINK_T_relay; });
        else
            drop_links(p, any_link);
        if (is_changed(*p))
            ctx_.tun.set_tunnel(&p->tun);
    }
    m->rec.online = 1;
    ctx_.clients.ipc_set_member(m);
    if ((n->rec.bits & NBIT_roaming) && (n->rec.mshp & MBIT_spoke) && !n->rec.online && n->rec.try_online) {
        auto ns = ctx_.st.net_states.find(n->rec.id);
        if (ns != ctx_.st.net_states.end() && ns->second.online)
            ctx_.roster_server.request_net_online(n->rec.id);
    }
}

void roster::on_member_offline(member* m, bool keep_direct, bool report)
{
    if (!m->rec.online)
        return;
    peer* p = m->p;
    m->rec.online = 0;
    if (report)
        ctx_.clients.ipc_set_member(m);
    if (!peer_has_online_network(*p)) {
        if (keep_direct)
            drop_links(p, [](uint8_t k) { return k == LINK_T_server; });
        else
            drop_links(p, any_link);
        if (is_changed(*p))
            ctx_.tun.set_tunnel(&p->tun);
    }
    if (report)
        ctx_.clients.ipc_set_peer(p);
}

void roster::delete_stale_records()
{
    // Peers first, then networks, each looked up afresh: deleting one
    // takes others with it.
    std::vector<std::string> peer_ids(stale_peers_.begin(), stale_peers_.end());
    for (const std::string& id : peer_ids)
        if (peer* p = find_peer(id); p && stale_peers_.count(id))
            del_peer(p);
    stale_peers_.clear();
    std::vector<std::string> net_ids;
    for (auto& [id, n] : networks_)
        if (n->stale)
            net_ids.push_back(id);
    for (const std::string& id : net_ids)
        if (network* n = find_network(id); n && n->stale)
            del_network(n);
}
