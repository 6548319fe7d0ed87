// The model's change list and its delivery to the listeners.

#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/model/ui_model_rw.h"
#include "client2/ui/files/ui_state.h"
#include "common/log.h"

namespace {

void note(ui& u, model_change c) { ui_model_rw::changes(u).push_back(c); }

// The UI settings and state records of a removed peer or network are
// forgotten only while the session is online: a removal seen while
// offline or connecting may be the engine's own reset, and the user's
// window places and labels must survive it.
// A peer or network that a later event of the same list made again shares
// the records by id, so they stay for it.
bool forgets_records(const ui& u) { return u.sta.state == STATE_online; }

void free_member(win32_member* m)
{
    log_printf("dbg: del member [%s] -- [%s]\n", m->p ? m->p->id.c_str() : "", m->n ? m->n->id.c_str() : "");
    delete m;
}

void free_peer(ui& u, win32_peer* p)
{
    log_printf("dbg: del peer [%s]\n", p->id.c_str());
    if (forgets_records(u) && !ui_model_rw::peers(u).count(p->id)) {
        auto c = u.cfg.peer_cfgs.find(p->id);
        if (c != u.cfg.peer_cfgs.end()) {
            log_printf("dbg: del peer_cfg [%s]\n", p->id.c_str());
            u.cfg.peer_cfgs.erase(c);
        }
        auto s = u.sta.peer_stas.find(p->id);
        if (s != u.sta.peer_stas.end()) {
            log_printf("dbg: del peer_sta [%s]\n", p->id.c_str());
            u.sta.peer_stas.erase(s);
        }
    }
    delete p;
}

void free_network(ui& u, win32_network* n)
{
    log_printf("dbg: del network [%s]\n", n->id.c_str());
    if (forgets_records(u) && !ui_model_rw::networks(u).count(n->id)) {
        auto s = u.sta.network_stas.find(n->id);
        if (s != u.sta.network_stas.end()) {
            log_printf("dbg: del network_sta [%s]\n", n->id.c_str());
            u.sta.network_stas.erase(s);
        }
    }
    delete n;
}

} // namespace

void ui_note_member_change(ui& u, win32_member* m, uint8_t op)
{
    model_change c;
    c.member = m;
    c.flags = uint8_t(op | MC_member);
    note(u, c);
}

void ui_note_peer_change(ui& u, win32_peer* p, uint8_t op)
{
    model_change c;
    c.peer = p;
    c.flags = uint8_t(op | MC_peer);
    note(u, c);
}

void ui_note_network_change(ui& u, win32_network* n, uint8_t op)
{
    model_change c;
    c.network = n;
    c.flags = uint8_t(op | MC_network);
    note(u, c);
}

bool ui_model_flush_changes(ui& u)
{
    // The list is taken out first: a listener that flushes again, or an
    // event noted during the delivery, starts a new list, and no object
    // is freed twice or before every listener has seen it.
    std::vector<model_change> list;
    list.swap(ui_model_rw::changes(u));
    const bool any = !list.empty();
    ui_broadcast(u, [&](ui_cb* c) { c->on_model_changed(list); });
    for (model_change& c : list) {
        switch (c.op()) {
        case MC_add:
            if (c.kind() == MC_network && c.network)
                c.network->sta_new = false;
            break;
        case MC_delete:
            if (c.kind() == MC_member && c.member)
                free_member(c.member);
            else if (c.kind() == MC_peer && c.peer)
                free_peer(u, c.peer);
            else if (c.kind() == MC_network && c.network)
                free_network(u, c.network);
            break;
        default:
            break;
        }
    }
    return any;
}
