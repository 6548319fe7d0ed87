/*
 * Applies the engine's events to the model's maps and passes them on to the listeners. For a
 * network, peer or member, a set handler creates or overwrites the object, notes the change and
 * brings pointers and peer states up to date before flushing and broadcasting. A removal takes the
 * object out of its maps, then notes and broadcasts it while it is still alive; the flush comes
 * last because it frees the object. Domains bypass the change list. During a resync the set
 * handlers also collect the names they see, and its end removes whatever was not named.
 */
#include "client2/ui/model/ui_model_events.h"

#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/model/ui_model_rw.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/files/ui_state.h"
#include "common/log.h"

#include <arpa/inet.h>

namespace {

// Delivers the changes at once, unless a batch is open or the link still
// waits for the sync answer, which delivers the initial records together.
void flush_now(ui& u)
{
    if (!u.ipc_batching() && u.link.state == IPCS_ready)
        ui_model_flush_changes(u);
}

// Null when no such domain has arrived yet; ui_ipc_on_ev_set_domain links waiting peers and its
// network when it creates the domain.
ui_domain* domain_named(ui& u, const std::string& name)
{
    auto it = ui_model_rw::domains(u).find(name);
    return it == ui_model_rw::domains(u).end() ? nullptr : it->second.get();
}

// Takes the member out of its network's map, which owned it; the caller
// hands it to the change list.
win32_member* take_member(win32_network& n, const std::string& peer_id)
{
    auto it = n.members.find(peer_id);
    if (it == n.members.end())
        return nullptr;
    // Nobody owns the object from here until the caller notes it with MC_delete. The peer's own
    // `members` entry is also left to the caller.
    win32_member* m = it->second.release();
    n.members.erase(it);
    return m;
}

void resync_mark(ui& u, std::set<std::string, std::less<>>& named, const std::string& id)
{
    if (ui_model_rw::resync(u).on)
        named.insert(id);
}

// Hands a removal that the engine's picture implies to its event's
// handler, as if the engine had sent it: every listener sees it the same
// way.
template <class... Ids>
void remove_as_event(ui& u, void (*handler)(ui&, parser&), const Ids&... ids)
{
    // The ids must be in the order in which the handler reads them: for ui_ipc_on_del_member the
    // network id, then the peer id. No message code goes in front, since the handlers begin at the
    // first field.
    bytes m;
    (msg_put_string(m, ids), ...);
    // The handler's own line follows: "received" is this side's.
    log_printf("ipc: not in the engine's new picture, so removed:\n");
    parser p(m);
    handler(u, p);
}

// The highest byte comes first: 0x0A000102 gives 10.0.1.2. The longest text has 15 characters, so
// 16 bytes hold it with its terminator.
std::string ip4_text(uint32_t a)
{
    char t[16];
    snprintf(t, sizeof t, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return t;
}

} // namespace

void ui_ipc_on_batch(ui& u, parser& p)
{
    uint8_t op = msg_get_u8(p);
    p.expect_end();
    log_printf("ipc: received batch, %d\n", op);
    if (ui_model_rw::ipc_batching(u) == (op == 1))
        ASSERT(!"ipc_batching != (op == 1)");
    // Only op 1 opens a batch; another value closes it. The flush below does not go through
    // flush_now, so it is called on opening too, for changes noted before the batch.
    ui_model_rw::ipc_batching(u) = op == 1;
    ui_model_flush_changes(u);
}

void ui_ipc_on_set_network(ui& u, parser& p)
{
    shared_network rec;
    shared_network_read(p, rec);
    p.expect_end();
    log_printf("ipc: received set_network, [%s], online %d\n", rec.id.c_str(), rec.online);
    resync_mark(u, ui_model_rw::resync(u).networks, rec.id);

    win32_network* n;
    bool created;
    auto it = ui_model_rw::networks(u).find(rec.id);
    if (it == ui_model_rw::networks(u).end()) {
        auto made = std::make_unique<win32_network>();
        n = made.get();
        static_cast<shared_network&>(*n) = rec;
        ui_model_rw::networks(u)[rec.id] = std::move(made);
        log_printf("dbg: add network [%s]\n", rec.id.c_str());
        // State records are kept by id outside the model. Indexing makes an empty slot for an
        // unknown id, so `sta_new` is true only when the record is made here.
        auto& sta = u.sta.network_stas[rec.id];
        n->sta_new = !sta;
        if (!sta) {
            sta = std::make_unique<win32_network_sta>();
            log_printf("dbg: add network_sta [%s]\n", rec.id.c_str());
        }
        n->sta = sta.get();
        ui_note_network_change(u, n, MC_add);
        created = true;
    } else {
        n = it->second.get();
        static_cast<shared_network&>(*n) = rec;
        ui_note_network_change(u, n, MC_update);
        created = false;
    }
    // A peer's state depends on sharing an online network, so a new `online` value can change it.
    // If a linked peer's only network goes offline, its state goes from 4 to 5; without a link it
    // becomes 1.
    for (auto& [id, m] : n->members) {
        if (!ASSERT(m && m->p && "mt->second && mt->second->p"))
            continue;
        m->p->update_state();
    }
    n->domain = domain_named(u, n->vpn_domain);
    flush_now(u);
    ui_broadcast(u, [&](ui_cb* c) { c->on_set_network(n, created); });
}

void ui_ipc_on_del_network(ui& u, parser& p)
{
    std::string id = msg_get_string(p);
    p.expect_end();
    log_printf("ipc: received del_network, [%s]\n", id.c_str());
    auto it = ui_model_rw::networks(u).find(id);
    if (!ASSERT(it != ui_model_rw::networks(u).end() && "nt != networks.end() in del_network"))
        return;
    win32_network* n = it->second.release();
    ui_model_rw::networks(u).erase(it);
    while (!n->members.empty()) {
        // A copy, because take_member erases the map node that holds the key.
        std::string peer_id = n->members.begin()->first;
        win32_member* m = take_member(*n, peer_id);
        // The peer lists the member without owning it, so this entry must go before a flush frees
        // the member.
        if (m->p)
            ASSERT(m->p->members.erase(id) == 1 && "r == 1");
        ui_note_member_change(u, m, MC_delete);
        ui_broadcast_del_member(u, m);
    }
    ui_note_network_change(u, n, MC_delete);
    ui_broadcast(u, [&](ui_cb* c) { c->on_del_network(n); });
    flush_now(u);
}

void ui_ipc_on_set_peer(ui& u, parser& p)
{
    shared_peer rec;
    shared_peer_read(p, rec);
    log_printf("ipc: received set_peer, [%s] '%s' %08x\n", rec.id.c_str(), rec.nickname.c_str(), rec.status_bits);
    resync_mark(u, ui_model_rw::resync(u).peers, rec.id);

    win32_peer* pr;
    bool created;
    std::vector<std::unique_ptr<peer_link>> old_links;
    auto it = ui_model_rw::peers(u).find(rec.id);
    if (it != ui_model_rw::peers(u).end()) {
        pr = it->second.get();
        static_cast<shared_peer&>(*pr) = rec;
        if (!pr->pc)
            ui_ipc_send_get_peer_cfg(u, pr->id);
        ui_note_peer_change(u, pr, MC_update);
        created = false;
        // Set aside rather than freed at once, because their counter baselines are copied to the
        // new links below.
        old_links.swap(pr->tunnel.links);
        // The best link is among the old ones, which go before the state is
        // computed again; a record that ends early must not leave it behind.
        pr->tunnel.best = nullptr;
    } else {
        auto made = std::make_unique<win32_peer>();
        pr = made.get();
        static_cast<shared_peer&>(*pr) = rec;
        ui_model_rw::peers(u)[rec.id] = std::move(made);
        log_printf("dbg: add peer [%s]\n", rec.id.c_str());
        // The peer only points at its settings and state records, which are kept by client id
        // elsewhere; existing ones are used again.
        auto& cfg = u.cfg.peer_cfgs[rec.id];
        if (!cfg) {
            cfg = std::make_unique<win32_peer_cfg>();
            log_printf("dbg: add peer_cfg [%s]\n", rec.id.c_str());
        }
        pr->cfg = cfg.get();
        auto& sta = u.sta.peer_stas[rec.id];
        if (!sta) {
            sta = std::make_unique<win32_peer_sta>();
            log_printf("dbg: add peer_sta [%s]\n", rec.id.c_str());
        }
        pr->sta = sta.get();
        ui_ipc_send_get_peer_cfg(u, pr->id);
        ui_note_peer_change(u, pr, MC_add);
        created = true;
    }

    // The rest of the message goes straight into the tunnel, and the order of these reads is the
    // message format: changing it would misread the fields that follow.
    peer_stats& t = pr->tunnel;
    t.key_type = msg_get_u8(p);
    rsa_pubkey_read(p, t.key);
    for (uint32_t& w : t.words)
        w = msg_get_u32(p);
    t.tunnel_flag = msg_get_u8(p) != 0;
    uint32_t count = get_len(p);
    for (uint32_t i = 0; i < count; ++i) {
        auto l = std::make_unique<peer_link>();
        shared_link_read(p, *l);
        log_printf("dbg: add link [%d, %d]\n", l->kind, l->active ? 1 : 0);
        t.links.push_back(std::move(l));
    }
    // Only the counter baselines of a link that keeps its id survive; its
    // statistics start again with the new record.
    for (const auto& old : old_links) {
        // Links are matched by `id`, not position. If link 7 had a `base_wire_out` of 1000, its
        // new object gets 1000 and keeps counting from the user's last reset; a link with a new id
        // starts from 0.
        for (const auto& l : t.links) {
            if (l->id == old->id) {
                l->base_wire_out = old->base_wire_out;
                l->base_wire_in = old->base_wire_in;
                break;
            }
        }
    }
    old_links.clear();
    msg_get_u32(p);
    // Chooses `best` from the new links, so they must all be in place. With a count of 0, `best`
    // is null and `link_kind` 0.
    pr->update_state();
    pr->domain = domain_named(u, pr->vpn_domain);
    flush_now(u);
    ui_broadcast(u, [&](ui_cb* c) { c->on_set_peer(pr, created); });
}

void ui_ipc_on_del_peer(ui& u, parser& p)
{
    std::string id = msg_get_string(p);
    p.expect_end();
    log_printf("ipc: received del_peer, [%s]\n", id.c_str());
    auto it = ui_model_rw::peers(u).find(id);
    if (!ASSERT(it != ui_model_rw::peers(u).end() && "pt != peers.end() in del_peer"))
        return;
    win32_peer* pr = it->second.release();
    ui_model_rw::peers(u).erase(it);
    // take_member changes the network's map, not `pr->members`, so this loop's iterators stay
    // valid; the peer's own list is emptied afterwards.
    for (auto& [net_id, listed] : pr->members) {
        win32_network* n = listed ? listed->n : nullptr;
        win32_member* m = n ? take_member(*n, id) : nullptr;
        if (!ASSERT(m && "r == 1"))
            continue;
        ui_note_member_change(u, m, MC_delete);
        ui_broadcast_del_member(u, m);
    }
    pr->members.clear();
    ui_note_peer_change(u, pr, MC_delete);
    ui_broadcast(u, [&](ui_cb* c) { c->on_del_peer(pr); });
    flush_now(u);
}

void ui_ipc_on_set_member(ui& u, parser& p)
{
    std::string net_id = msg_get_string(p);
    std::string peer_id = msg_get_string(p);
    shared_member rec;
    shared_member_read(p, rec);
    p.expect_end();
    if (ui_model_rw::resync(u).on)
        ui_model_rw::resync(u).members.emplace(net_id, peer_id);

    // Both ends must already exist: an unknown network, or an unknown peer for a new member, drops
    // the event and leaves the maps unchanged.
    auto nt = ui_model_rw::networks(u).find(net_id);
    if (!ASSERT(nt != ui_model_rw::networks(u).end() && "nt != networks.end() in set_member"))
        return;
    win32_network* n = nt->second.get();
    win32_member* m;
    bool created;
    auto mt = n->members.find(peer_id);
    if (mt != n->members.end()) {
        m = mt->second.get();
        static_cast<shared_member&>(*m) = rec;
        ui_note_member_change(u, m, MC_update);
        created = false;
    } else {
        auto pt = ui_model_rw::peers(u).find(peer_id);
        if (!ASSERT(pt != ui_model_rw::peers(u).end() && "pt != peers.end() in set_member"))
            return;
        auto made = std::make_unique<win32_member>();
        m = made.get();
        static_cast<shared_member&>(*m) = rec;
        m->p = pt->second.get();
        m->n = n;
        n->members[peer_id] = std::move(made);
        m->p->members[net_id] = m;
        log_printf("dbg: add member [%s] -> [%s]\n", peer_id.c_str(), net_id.c_str());
        ui_note_member_change(u, m, MC_add);
        created = true;
    }
    // Needed on updates too: the member's `online` flag, together with the network's, decides
    // whether the peer shares an online network.
    if (m->p)
        m->p->update_state();
    flush_now(u);
    ui_broadcast(u, [&](ui_cb* c) { c->on_set_member(m, created); });
}

void ui_ipc_on_del_member(ui& u, parser& p)
{
    std::string net_id = msg_get_string(p);
    std::string peer_id = msg_get_string(p);
    p.expect_end();
    log_printf("ipc: received del_member, [%s] -- [%s]\n", peer_id.c_str(), net_id.c_str());
    auto nt = ui_model_rw::networks(u).find(net_id);
    if (!ASSERT(nt != ui_model_rw::networks(u).end() && "nt != networks.end() in ev_del_member"))
        return;
    win32_member* m = take_member(*nt->second, peer_id);
    if (!ASSERT(m && "mt != n->members.end() in ev_del_member"))
        return;
    if (m->p)
        ASSERT(m->p->members.erase(net_id) == 1 && "r == 1");
    ui_note_member_change(u, m, MC_delete);
    ui_broadcast_del_member(u, m);
    flush_now(u);
}

void ui_ipc_on_ev_set_domain(ui& u, parser& p)
{
    // The whole record first: a short one changes nothing.
    domain_info rec;
    domain_info_read(p, rec);
    p.expect_end();
    resync_mark(u, ui_model_rw::resync(u).domains, rec.name);

    bool created = false;
    // An update keeps the same ui_domain object, so `domain` pointers in peers and networks stay
    // valid; only a new domain has to be linked.
    auto& slot = ui_model_rw::domains(u)[rec.name];
    if (!slot) {
        slot = std::make_unique<ui_domain>();
        created = true;
    }
    ui_domain* d = slot.get();
    static_cast<domain_info&>(*d) = rec;
    if (created) {
        for (auto& [id, pr] : ui_model_rw::peers(u)) {
            if (pr->vpn_domain == rec.name)
                pr->domain = d;
        }
    }
    char ip6[INET6_ADDRSTRLEN] = "";
    inet_ntop(AF_INET6, d->ip6.data(), ip6, sizeof ip6);
    log_printf("ipc: received ev_set_domain, [%s] %d %s/%s [%s/%d]\n", d->name.c_str(), d->kind,
               ip4_text(d->addr).c_str(), ip4_text(d->mask).c_str(), ip6, d->prefix6);
    if (created) {
        auto nt = ui_model_rw::networks(u).find(d->network);
        if (nt != ui_model_rw::networks(u).end()) {
            ASSERT(nt->second->vpn_domain == d->name && "n->vpn == name in ev_set_domain");
            nt->second->domain = d;
        }
    }
    ui_broadcast(u, [&](ui_cb* c) { c->on_ev_set_domain(d, created); });
}

void ui_ipc_on_ev_del_domain(ui& u, parser& p)
{
    std::string name = msg_get_string(p);
    p.expect_end();
    log_printf("ipc: received ev_del_domain, [%s]\n", name.c_str());
    std::unique_ptr<ui_domain> d;
    auto it = ui_model_rw::domains(u).find(name);
    if (it != ui_model_rw::domains(u).end()) {
        // Kept alive until the function returns, so the listeners and the pointer comparisons
        // below see a live object. For an unknown name the listeners get null.
        d = std::move(it->second);
        ui_model_rw::domains(u).erase(it);
    }
    ui_broadcast(u, [&](ui_cb* c) { c->on_ev_del_domain(d.get()); });
    for (auto& [id, pr] : ui_model_rw::peers(u)) {
        if (pr->vpn_domain == name || (d && pr->domain == d.get()))
            pr->domain = nullptr;
    }
    if (!d)
        return;
    auto nt = ui_model_rw::networks(u).find(d->network);
    if (nt != ui_model_rw::networks(u).end())
        ASSERT(nt->second->vpn_domain == name && "n->vpn == name in ev_del_domain");
    // Scans all networks, not just `d->network`, because ui_ipc_on_set_network links by the
    // domain's name and may have linked another one.
    for (auto& [id, n] : ui_model_rw::networks(u)) {
        if (n->domain == d.get())
            n->domain = nullptr;
    }
}

void ui_ipc_on_remote_test(ui& u, parser& p)
{
    std::string report = msg_get_string(p);
    std::string peer_report = msg_get_string(p);
    ui_broadcast(u, [&](ui_cb* c) { c->on_remote_test(report, peer_report); });
}

// The order of the puts is the message format. The model is not touched here; it changes only when
// the engine answers with an event.
void ui_ipc_send_network_op(ui& u, const std::string& network_id, uint8_t op, uint8_t arg)
{
    log_printf("ipc: sending network_op, [%s] %d %d\n", network_id.c_str(), op, arg);
    bytes m;
    msg_put_u8(m, IPC_network_op);
    msg_put_string(m, network_id);
    msg_put_u8(m, op);
    msg_put_u8(m, arg);
    u.link.send(m);
}

void ui_ipc_send_mod_domain(ui& u, const std::string& name, const vpn_domain_cfg& cfg)
{
    log_printf("ipc: sending mod_domain, [%s]\n", name.c_str());
    bytes m;
    msg_put_u8(m, IPC_mod_domain);
    msg_put_string(m, name);
    vpn_domain_cfg_write(m, cfg);
    u.link.send(m);
}

// Starts from empty sets, so that names left by a resync that never ended cannot keep a stale
// object. Must run before the new picture's first record is handled.
void ui_model_resync_begin(ui& u)
{
    ui_resync& r = ui_model_rw::resync(u);
    r = ui_resync{};
    r.on = true;
    // A batch the old link left open ended with it.
    ui_model_rw::ipc_batching(u) = false;
}

void ui_model_resync_end(ui& u)
{
    ui_resync& r = ui_model_rw::resync(u);
    // Without a begin the sets are empty, and everything in the model would count as gone.
    if (!r.on)
        return;
    r.on = false;
    // Ids are collected first because the handlers erase from the maps walked here.
    std::vector<std::string> gone;
    for (const auto& [id, n] : ui_model_rw::networks(u))
        if (!r.networks.count(id))
            gone.push_back(id);
    for (const std::string& id : gone)
        remove_as_event(u, ui_ipc_on_del_network, id);
    gone.clear();
    for (const auto& [id, pr] : ui_model_rw::peers(u))
        if (!r.peers.count(id))
            gone.push_back(id);
    for (const std::string& id : gone)
        remove_as_event(u, ui_ipc_on_del_peer, id);
    // Catches pairs whose network and peer both remain. If peer P was in networks A and B and the
    // engine named only A and P, removing B took (B, P) with it, and this pass removes (A, P).
    std::vector<std::pair<std::string, std::string>> left;
    for (const auto& [net_id, n] : ui_model_rw::networks(u))
        for (const auto& [peer_id, m] : n->members)
            if (!r.members.count({net_id, peer_id}))
                left.emplace_back(net_id, peer_id);
    for (const auto& [net_id, peer_id] : left)
        remove_as_event(u, ui_ipc_on_del_member, net_id, peer_id);
    gone.clear();
    for (const auto& [name, d] : ui_model_rw::domains(u))
        if (!r.domains.count(name))
            gone.push_back(name);
    for (const std::string& name : gone)
        remove_as_event(u, ui_ipc_on_ev_del_domain, name);
    r = ui_resync{};
}
