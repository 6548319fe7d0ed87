/*
 * Keeps the model's objects in maps keyed by id or name, passes what happens on to the registered
 * listeners, and builds small engine requests. Objects come in through the adopt functions and go
 * out through the take functions or as deletions in the change list, so the destructor has to free
 * both what the maps hold and what that list still owns. Setters for window places and labels
 * write into an object's state or settings record and do nothing when it has none.
 */
#include "client2/ui/model/ui.h"

#include "client2/ui/model/ui_config.h"
#include "client2/ui/files/ui_log.h"
#include "client2/ui/model/ui_model_rw.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/files/ui_state.h"
#include "common/log.h"
#include "platform/crash_log.h"

#include <cstdio>
#include <cstring>

ui::ui(ui_config& cfg, ui_state& sta, ipc_peer& link, evl& loop)
    : evl_cb(loop), cfg(cfg), sta(sta), link(link), tray(this),
      notif_dl(std::make_unique<notification_downloader>(loop, this))
{
}

ui::~ui()
{
    // Removed objects that no flush freed yet; members first, as they were
    // noted before their peers and networks.
    for (model_change& c : changes_) {
        // Other entries point at objects that still belong to the model; freeing those here would
        // free them a second time when the maps are cleared.
        if (c.op() != MC_delete)
            continue;
        // Deleting a null pointer does nothing, so the entry's kind need not be tested.
        delete c.member;
        delete c.peer;
        delete c.network;
    }
    changes_.clear();
    peers_.clear();
    // All networks lose their members before the first network is freed, so members are destroyed
    // while each network still exists.
    for (auto& [id, n] : networks_)
        n->members.clear();
    networks_.clear();
    peer_pcs_.clear();
    domains_.clear();
}

// The peer must not be null, as its id is read first. A peer already filed under that id is
// destroyed by the assignment, so no pointer to it may be used afterwards.
void ui::adopt_peer(std::unique_ptr<win32_peer> p)
{
    std::string id = p->id;
    peers_[id] = std::move(p);
}

void ui::adopt_network(std::unique_ptr<win32_network> n)
{
    std::string id = n->id;
    networks_[id] = std::move(n);
}

void ui::adopt_domain(std::unique_ptr<ui_domain> d)
{
    std::string name = d->name;
    domains_[name] = std::move(d);
}

// Without a state record the flag is dropped, not remembered for a record made later.
void ui::set_expanded(win32_network& n, bool expanded)
{
    if (n.sta)
        n.sta->expanded = expanded;
}

void ui::mark_notice_shown(win32_network& n)
{
    // Records the revision of this moment, so a notice that later gets another revision differs
    // from the stored one again.
    if (n.sta)
        n.sta->notice_rev = n.notice_rev;
}

namespace {

template <class S>
void store_chat_place(S* s, int left, int top, int width, int height)
{
    if (!s)
        return;
    // Coordinates can be negative, as on a monitor left of the primary one. The cast wraps modulo
    // 2^32: -8 is stored as 4294967288, and turning that back into a 32-bit int gives -8.
    s->chat_left = uint32_t(left);
    s->chat_top = uint32_t(top);
    s->chat_width = uint32_t(width);
    s->chat_height = uint32_t(height);
}

} // namespace

void ui::save_chat_place(win32_peer& p, int left, int top, int width, int height)
{
    store_chat_place(p.sta, left, top, width, height);
}

void ui::save_chat_place(win32_network& n, int left, int top, int width, int height)
{
    store_chat_place(n.sta, left, top, width, height);
}

void ui::save_peer_place(win32_peer& p, int left, int top)
{
    if (!p.sta)
        return;
    p.sta->peer_left = uint32_t(left);
    p.sta->peer_top = uint32_t(top);
}

void ui::set_label_type(win32_peer& p, uint32_t type)
{
    if (p.cfg)
        p.cfg->label_type = type;
}

void ui::set_custom_label(win32_peer& p, std::string connected, std::string disconnected)
{
    if (!p.cfg)
        return;
    // The type and both templates change together, so type 3 is not left pointing at the texts of
    // an earlier label.
    p.cfg->label_type = 3;
    p.cfg->label_conn = std::move(connected);
    p.cfg->label_disc = std::move(disconnected);
}

namespace {

template <class M>
typename M::mapped_type take_from(M& m, std::string_view id)
{
    // Looking up by string_view needs maps whose comparator accepts one directly, without building
    // a string.
    auto it = m.find(id);
    if (it == m.end())
        return nullptr;
    // The pointer is moved out before the erase, which would otherwise destroy the object; from
    // here on the caller is its sole owner.
    typename M::mapped_type out = std::move(it->second);
    m.erase(it);
    return out;
}

} // namespace

std::unique_ptr<win32_peer> ui::take_peer(std::string_view id) { return take_from(peers_, id); }

std::unique_ptr<win32_network> ui::take_network(std::string_view id) { return take_from(networks_, id); }

void ui::on_front(const tray_msg& msg)
{
    // Capturing by reference is enough, because the broadcast has called its listeners by the time
    // it returns.
    ui_broadcast(*this, [&](ui_cb* c) { c->on_tray_front(msg); });
}

void ui::on_empty()
{
    ui_broadcast(*this, [](ui_cb* c) { c->on_tray_empty(); });
}

void ui_add_cb(ui& u, ui_cb* cb)
{
    log_printf("ui: add ui_cb %08lx\n", (unsigned long)(uintptr_t)cb);
    std::set<ui_cb*>& listeners = ui_model_rw::listeners(u);
    if (!ASSERT(listeners.find(cb) == listeners.end()))
        return;
    listeners.insert(cb);
}

void ui_del_cb(ui& u, ui_cb* cb)
{
    log_printf("ui: del ui_cb %08lx\n", (unsigned long)(uintptr_t)cb);
    // The removal itself is the assertion's argument, so it depends on ASSERT evaluating that
    // argument in every build. Erase gives 0 for an unknown listener.
    ASSERT(ui_model_rw::listeners(u).erase(cb) == 1);
}

void ui_set_ack_cb(ui& u, ui_ack_cb* cb)
{
    log_printf("ui: set ack_cb %08lx\n", (unsigned long)(uintptr_t)cb);
    u.ack_cb = cb;
}

void ui_broadcast_ipc_init(ui& u, int result)
{
    ui_broadcast(u, [&](ui_cb* c) { c->on_ipc_init(result); });
}

void ui_broadcast_set_state(ui& u, const shared_state& previous)
{
    ui_broadcast(u, [&](ui_cb* c) { c->on_set_state(previous); });
}

void ui_broadcast_peer_cfg(ui& u, const std::string& peer_id)
{
    ui_broadcast(u, [&](ui_cb* c) { c->on_peer_cfg_changed(peer_id); });
}

void ui_broadcast_peer_key(ui& u, uint8_t result, const std::string& peer_id)
{
    ui_broadcast(u, [&](ui_cb* c) { c->on_peer_key_changed(result, peer_id); });
}

void ui_broadcast_del_member(ui& u, win32_member* m)
{
    ui_broadcast(u, [&](ui_cb* c) { c->on_del_member(m); });
}

void ui_init(ui& u)
{
    log_printf("ui: init\n");
    log_printf("sys: version %s\n", ui_version_text(u.cfg).c_str());
    u.loop_running = true;
}

void ui_term(ui& u)
{
    log_printf("ui: term\n");
    ui_notification_term(u);
    // Comes last, so that a thread that sees the flag cleared finds the notification check already
    // ended.
    u.loop_running = false;
}

void ui_ipc_send_login(ui& u, uint8_t flag)
{
    log_printf("ipc: sending login, %d\n", flag);
    bytes m;
    msg_put_u8(m, IPC_login);
    msg_put_u8(m, flag);
    u.link.send(m);
}

void ui_ipc_send_disconnect(ui& u)
{
    log_printf("ipc: sending disconnect\n");
    // Count and value, not two values: the message is one byte, the type, as the request has no
    // fields.
    u.link.send(bytes(1, char(IPC_disconnect)));
}

void ui_ipc_send_break_io(ui& u)
{
    log_printf("ipc: sending break_io\n");
    u.link.send(bytes(1, char(IPC_break_io)));
}

void ui_ipc_send_set_nickname(ui& u, const std::string& name)
{
    log_printf("ipc: sending set_nickname\n");
    bytes m;
    msg_put_u8(m, IPC_set_nickname);
    msg_put_string(m, name);
    u.link.send(m);
}

namespace {

// Either template is enough, as a peer can go from connected to disconnected while the
// subscription stands.
bool shows_stats(const peer_cfg& c) { return lbl_uses(c.conn_items, LBL_stats) || lbl_uses(c.disc_items, LBL_stats); }

} // namespace

void ui_request_stats_all(ui& u)
{
    ui_ipc_send_req_stats(u, shows_stats(u.cfg.label_defaults) ? 1 : 0, std::string());
}

void ui_request_stats_peer(ui& u, const peer& p, bool force)
{
    // The whole "or" is the condition of the 1 : 0 choice. Unforced and without its own settings
    // record, a peer gets 0; the default labels are not consulted here.
    uint8_t on = force || (p.cfg && shows_stats(*p.cfg)) ? 1 : 0;
    ui_ipc_send_req_stats(u, on, p.id);
}

std::string ui_version_text(const ui_config& cfg)
{
    // Four 32-bit numbers of at most 10 digits, three dots and the terminator need 44 bytes, so
    // nothing is cut off.
    char text[64];
    snprintf(text, sizeof text, "%u.%u.%u.%u", cfg.own_version[0], cfg.own_version[1], cfg.own_version[2],
             cfg.own_version[3]);
    return cfg.platform + "-" + text;
}

// Runs while the program is crashing, so nothing that allocates or takes a lock may be added here.
void ui_write_log_history(int fd) { log_history_write(fd, ui_log_history()); }
