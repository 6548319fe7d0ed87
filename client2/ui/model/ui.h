#pragma once

// The `ui` object: the hub between the engine link and the windows. Every
// engine message that the dispatcher applies ends in calls of `ui_cb` on
// every registered listener; the one window that waits for a request's
// result registers itself as the single `ui_ack_cb`. The object owns the
// model (networks, peers, VPN domains), the engine's per-peer connection
// options, the change list and the tray queue, and offers the request
// senders that no one dialog owns.
//
// The program builds one, with its settings, its state and the engine
// link, and hands it by reference to every window; tests build their own.
// Listener calls, the listener set, the model and the change list belong
// to the GUI thread; the worker thread only reads `loop_stop` and writes
// `loop_running`.

#include "client2/shared/chat_records.h"
#include "client2/shared/peer_key.h"
#include "client2/shared/remote_test_rec.h"
#include "client2/shared/shared_config.h"
#include "client2/shared/shared_peer_cfg.h"
#include "client2/shared/shared_state.h"
#include "client2/ui/chat/chat_receipts.h"
#include "client2/ui/model/ipc_peer.h"
#include "client2/ui/model/notification_downloader.h"
#include "client2/ui/model/tray_queue.h"
#include "client2/ui/model/ui_model.h"
#include "client2/ui/model/ui_notify.h"
#include "events/evl.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class ui_config;
class ui_state;

// A listener of the `ui`. Every operation has an empty default, so a
// listener overrides what it needs. Calls come on the GUI thread; a
// listener may add or remove listeners (itself included) inside a call,
// and must not keep pointers to objects of the model past a call that
// reports their removal.
class ui_cb {
public:
    virtual ~ui_cb() = default;

    // The link's start-up ended: 0 ready, 2 refused by the engine, 3 other
    // protocol version, other values connection failures.
    virtual void on_ipc_init(int) {}
    // The engine link broke or was closed; always false from the link.
    virtual void on_ipc_dead(bool) {}
    // After the engine's state record was read (at the sync and on every
    // set_state), with the record as it was before.
    virtual void on_set_state(const shared_state& /*previous*/) {}
    // After the engine sent a settings record that others changed, with
    // the settings as they were before.
    virtual void on_ev_set_config(const shared_config& /*previous*/) {}
    // The engine's answer to this interface's set_config.
    virtual void on_set_config_result(uint8_t) {}
    // The engine's answer to this interface's set_peer_cfg for the peer of
    // that client id; on a result other than IPCR_ok the engine's own
    // record follows as a get_peer_cfg answer.
    virtual void on_set_peer_cfg_result(uint8_t /*result*/, const std::string& /*client id*/) {}
    // At every flush of the change list (the end of a batch, or after each
    // model event outside one), also with an empty list.
    virtual void on_model_changed(const std::vector<model_change>&) {}
    // After a statistics event was stored into the peer's tunnel and links.
    virtual void on_peer_stats(win32_peer*) {}
    // The engine's answer to a sent chat message; for a network's, the
    // members (client ids) that it did not reach.
    virtual void on_im_message_result(uint8_t /*target flag*/, const std::string& /*target*/, uint8_t /*result*/,
                                      const std::set<std::string>& /*not_reached*/)
    {
    }
    // The engine's answer to im_load_log: a page of the target's chat log.
    virtual void on_im_load_log(uint8_t, const std::string&, uint8_t, uint32_t, const std::vector<chat_log_entry>&,
                                uint32_t)
    {
    }
    // A peer started typing to this client.
    virtual void on_im_typing(const std::string& /*client id*/) {}
    // A chat message arrived (from a peer or in a network's chat).
    virtual void on_im_message(uint8_t, const std::string&, const im_record&) {}
    // The GUI thread has dispatched every engine message that was waiting,
    // in one turn of its event loop: what they brought is kept and told of
    // now, once for all of them.
    virtual void on_ipc_drained() {}
    // Chat lines that came off the engine's socket and wait for their
    // dispatch (on_im_message follows for each, in order, unless the
    // interface ends first): a listener that keeps chat lines takes them in
    // now, before the slower work of showing them. `run`, `seq`: the
    // engine's run id and the line's number (chat_receipts.h).
    virtual void on_im_arrived(uint8_t /*target flag*/, const std::string& /*target*/,
                               const std::vector<im_record>&, uint64_t /*run*/, uint64_t /*seq*/)
    {
    }
    // Ends every batch of on_im_arrived, also an empty one, at the start of
    // each turn that dispatches and whenever chat lines came: what they
    // brought goes on the disk now, with one write. `last`: the link or
    // the interface ends, and no line still waiting will be dispatched.
    virtual void on_im_arrived_end(bool /*last*/) {}
    // A server message arrived.
    virtual void on_sm_message(const sm_record&) {}
    // The peer's connection options changed: the engine's record arrived
    // (answer or event), or this interface sent new ones.
    virtual void on_peer_cfg_changed(const std::string& /*peer id*/) {}
    // The engine's answer to get_peer_key (the key is empty on failure).
    virtual void on_get_peer_key(uint8_t, const std::string&, const peer_key&) {}
    // The engine's answer to set_peer_key or del_peer_key.
    virtual void on_peer_key_changed(uint8_t, const std::string&) {}
    // The engine's answer to enum_peer_keys: one page of trusted peers' ids.
    virtual void on_enum_peer_keys(uint8_t, uint32_t /*first*/, const std::set<std::string>&) {}
    // The engine stored a peer's key (another interface or the engine did).
    virtual void on_ev_set_peer_key(const std::string&, const peer_key&) {}
    // The engine removed a peer's key.
    virtual void on_ev_del_peer_key(const std::string&) {}
    // After a network was made or updated from the engine's record.
    virtual void on_set_network(win32_network*, bool /*created*/) {}
    // A network left the model (after its members); the change list owns
    // it until the next flush.
    virtual void on_del_network(win32_network*) {}
    // After a peer was made or updated from the engine's record.
    virtual void on_set_peer(win32_peer*, bool /*created*/) {}
    // A peer left the model (after its members); the change list owns it
    // until the next flush.
    virtual void on_del_peer(win32_peer*) {}
    // After a membership was made or updated from the engine's record.
    virtual void on_set_member(win32_member*, bool /*created*/) {}
    // A membership left the model, alone or with its network or peer.
    virtual void on_del_member(win32_member*) {}
    // After a VPN domain was made or updated from the engine's event.
    virtual void on_ev_set_domain(ui_domain*, bool /*created*/) {}
    // A VPN domain left the model, before the peers and networks lose
    // their pointers to it; null when the model did not know it.
    virtual void on_ev_del_domain(ui_domain* /*or null*/) {}
    // The tray queue has a new message in front.
    virtual void on_tray_front(const tray_msg&) {}
    // The tray queue became empty.
    virtual void on_tray_empty() {}
    // The engine's answer to load_ipv6, after a good one was stored in the
    // settings and sent.
    virtual void on_load_ipv6(uint8_t) {}
    // The engine asks for the account to be attached to this computer.
    virtual void on_attach_needed() {}
    // A remote test's reports arrived, this client's and the peer's.
    virtual void on_remote_test(const std::string& /*report*/, const std::string& /*peer's report*/) {}
    // The servers refused to take the session online.
    virtual void on_online_refused() {}
};

// The one listener of acknowledged results (create_net, join_net,
// network_op, set_pass, transfer_nw_ownship, cli_attach).
class ui_ack_cb {
public:
    virtual ~ui_ack_cb() = default;
    virtual void on_ack(uint8_t result, uint32_t arg) = 0;
};

// The `ui` is also the worker loop's callback for the server notification
// check's timers and its downloader's result (ui_notify.h); `loop` is the
// worker's loop.
// Between a renewed link's start and its sync answer: what the engine's
// new picture named, so that the answer removes what it no longer has
// (ui_model_resync_begin).
struct ui_resync {
    bool on = false;
    std::set<std::string, std::less<>> networks;
    std::set<std::string, std::less<>> peers;
    std::set<std::pair<std::string, std::string>> members; // network, peer
    std::set<std::string, std::less<>> domains;
};

class ui final : public tray_queue_cb, public evl_cb, public notification_downloader_cb {
public:
    ui(ui_config& cfg, ui_state& sta, ipc_peer& link, evl& loop = evl_default());
    ui(const ui&) = delete;
    ui& operator=(const ui&) = delete;
    // Frees every peer, every network after its members, the connection
    // options, the domains and what the change list still owns.
    ~ui() override;

    void on_front(const tray_msg& msg) override;
    void on_empty() override;
    void on_signal(evl_obj& reg) override;
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer& t) override;
    void on_result(notification_downloader* dl, bool success, const notification_answer* answer) override;

    // ---- The model ------------------------------------------------------
    // The windows find and walk the engine's objects here; only the core's
    // event handlers add and remove them (ui_model_rw.h). A find gives null
    // for an unknown id; f in a walk adds and removes none.

    win32_peer* find_peer(std::string_view id) const { return find_in(peers_, id); }
    template <class F>
    void for_each_peer(F&& f) const
    {
        for (const auto& [id, p] : peers_)
            if (p)
                f(*p);
    }
    size_t peer_count() const { return peers_.size(); }

    win32_network* find_network(std::string_view id) const { return find_in(networks_, id); }
    template <class F>
    void for_each_network(F&& f) const
    {
        for (const auto& [id, n] : networks_)
            if (n)
                f(*n);
    }
    size_t network_count() const { return networks_.size(); }

    ui_domain* find_domain(std::string_view name) const { return find_in(domains_, name); }
    size_t domain_count() const { return domains_.size(); }

    // How many peers' connection options have come (ui_peer_pc_get finds
    // one).
    size_t peer_pc_count() const { return peer_pcs_.size(); }

    // Files an object made elsewhere under its id (a domain under its
    // name), replacing one there: test fixtures build their models so.
    void adopt_peer(std::unique_ptr<win32_peer> p);
    void adopt_network(std::unique_ptr<win32_network> n);
    void adopt_domain(std::unique_ptr<ui_domain> d);
    // Takes the object out of the model, quietly (no listener hears of
    // it); null when there is none.
    std::unique_ptr<win32_peer> take_peer(std::string_view id);
    std::unique_ptr<win32_network> take_network(std::string_view id);

    // ---- What the windows change of a record ----------------------------
    // The windows change the model's records only through these; the
    // records' other fields follow the engine. The UI state's and the UI
    // settings' per-object records stay as they are while the object has
    // none; the caller marks the state or the settings changed.

    // The chat blink: set while a message waits unseen, cleared once the
    // user opens the chat.
    void set_unread(win32_peer& p, bool unread) { p.unread = unread; }
    void set_unread(win32_network& n, bool unread) { n.unread = unread; }
    // The network's branch of the tree is open.
    void set_expanded(win32_network& n, bool expanded);
    // The network's notice as it is now has been shown.
    void mark_notice_shown(win32_network& n);
    // Where the chat window (or the peer's window) was last on screen.
    void save_chat_place(win32_peer& p, int left, int top, int width, int height);
    void save_chat_place(win32_network& n, int left, int top, int width, int height);
    void save_peer_place(win32_peer& p, int left, int top);
    // The peer's own label: a built-in kind (0 the defaults), or 3 with its
    // templates for a connected and a disconnected peer.
    void set_label_type(win32_peer& p, uint32_t type);
    void set_custom_label(win32_peer& p, std::string connected, std::string disconnected);
    // Which of the four label templates the tree last rendered the peer by.
    void set_label_word(win32_peer& p, uint32_t which) { p.label_word = which; }
    // The tree's handle of the node (null when it has none); the tree sets
    // it as it inserts or deletes the node's item, a join request's too.
    void set_tree_item(tree_info& node, void* item) { node.item = item; }
    // The tree's order and text of a network or a peer, kept with the
    // record so that a change shows whether the branch needs re-sorting.
    void set_sort_key(win32_network& n, std::u16string key) { n.sort_key = std::move(key); }
    void set_sort_key(win32_peer& p, std::u16string key) { p.sort_key = std::move(key); }
    void set_display_text(win32_network& n, std::string text) { n.display_text = std::move(text); }
    void set_display_text(win32_peer& p, std::string text) { p.display_text = std::move(text); }
    // Where the network's row stops offering its hover tip, measured as
    // the row is painted.
    void set_tip_limit(win32_network& n, int32_t x) { n.tip_limit = x; }

    ui_config& cfg;
    ui_state& sta;
    ipc_peer& link;

    tray_queue tray;
    // What of the engine's numbered lines this interface has kept, and its
    // receipts.
    chat_receipts receipts;
    // Set by the program's exit: the worker leaves its loop. Cleared by
    // the ui termination on the worker once it is done.
    std::atomic<bool> loop_stop{false};
    std::atomic<bool> loop_running{false};

    // ---- Listeners and the change list ----------------------------------
    // Listeners come and go through ui_add_cb and ui_del_cb and hear the
    // model through ui_broadcast; the change list fills through the
    // ui_note_*_change operations and empties at ui_model_flush_changes.
    bool has_listener(ui_cb* c) const { return cb_.count(c) != 0; }
    size_t listener_count() const { return cb_.size(); }
    size_t change_count() const { return changes_.size(); }

    // The one listener of acknowledged results (set by ui_set_ack_cb).
    ui_ack_cb* ack_cb() const { return ack_cb_; }
    // Whether the engine has a batch of events open: the change list waits
    // for its end.
    bool ipc_batching() const { return ipc_batching_; }
    // The IP-mode bits to apply to the settings once the engine has loaded
    // IPv6 (load_ipv6's answer); 0 when none wait.
    uint32_t load_ipv6_bits() const { return load_ipv6_bits_; }
    void set_load_ipv6_bits(uint32_t bits) { load_ipv6_bits_ = bits; }

    // The notification check's, on the worker thread.
    evl_timer notif_timer{this, notif_period_ms};
    evl_timer notif_start_timer{this, notif_start_delay_ms};
    std::unique_ptr<notification_downloader> notif_dl;
    notification_state notif{this};

private:
    friend struct ui_model_rw;
    template <class F>
    friend void ui_broadcast(ui& u, F fn);

    std::set<ui_cb*> cb_;
    std::vector<model_change> changes_;
    ui_resync resync_;
    ui_ack_cb* ack_cb_ = nullptr;
    bool ipc_batching_ = false;
    uint32_t load_ipv6_bits_ = 0;

    template <class M>
    static typename M::mapped_type::pointer find_in(const M& m, std::string_view id)
    {
        auto it = m.find(id);
        return it == m.end() ? nullptr : it->second.get();
    }

    ui_domain_map domains_;
    ui_peer_map peers_;
    ui_network_map networks_;
    std::map<std::string, std::unique_ptr<shared_peer_cfg>, std::less<>> peer_pcs_;
};

// Calls fn(listener) on every listener over a copy of the set, skipping
// listeners removed meanwhile; one added meanwhile is first called by the
// next broadcast.
template <class F>
void ui_broadcast(ui& u, F fn)
{
    const std::set<ui_cb*> copy = u.cb_;
    for (ui_cb* c : copy) {
        if (u.cb_.count(c))
            fn(c);
    }
}

// Registration; adding a listener twice or removing one that is not
// registered asserts and changes nothing.
void ui_add_cb(ui& u, ui_cb* cb);
void ui_del_cb(ui& u, ui_cb* cb);
// The window that sends a request whose result is acknowledged sets itself
// right before it sends, and null when it closes or has its answer.
void ui_set_ack_cb(ui& u, ui_ack_cb* cb);

void ui_broadcast_ipc_init(ui& u, int result);
void ui_broadcast_set_state(ui& u, const shared_state& previous);
void ui_broadcast_peer_cfg(ui& u, const std::string& peer_id);
void ui_broadcast_peer_key(ui& u, uint8_t result, const std::string& peer_id);
void ui_broadcast_del_member(ui& u, win32_member* m);

// The end of the program's start-up on the GUI thread: logs "ui: init" and
// the version and sets loop_running.
void ui_init(ui& u);
// The worker's last step once loop_stop is set: logs "ui: term", ends the
// notification check and clears loop_running.
void ui_term(ui& u);

void ui_ipc_send_login(ui& u, uint8_t flag);
void ui_ipc_send_disconnect(ui& u);
// Asks the engine to break its connections' I/O (type 30, no fields): the
// power button's Ctrl-click when Conn.BreakIo is set, for testing recovery.
void ui_ipc_send_break_io(ui& u);
void ui_ipc_send_set_nickname(ui& u, const std::string& name);

// Subscribe to the engine's statistics events: for all peers with flag 1
// while one of the two global label templates shows statistics; for one
// peer with flag 1 when forced or when its own templates show statistics.
void ui_request_stats_all(ui& u);
void ui_request_stats_peer(ui& u, const peer& p, bool force);

// The platform word, "-" and the program's version ("linux64-2.3.1.0").
std::string ui_version_text(const ui_config& cfg);

// The crash log's extra hook: "[log history]" and the log sink's last
// lines, oldest first; async-signal-safe.
void ui_write_log_history(int fd);

// Change list (ui_model_flush.cc). Appends the object with the operation
// ORed with its kind. With MC_delete the object has left every map and
// the change list owns it until the flush frees it.
void ui_note_member_change(ui& u, win32_member* m, uint8_t op);
void ui_note_peer_change(ui& u, win32_peer* p, uint8_t op);
void ui_note_network_change(ui& u, win32_network* n, uint8_t op);

// Delivers the change list to every listener (also when it is empty), then
// frees the removed objects and empties it. While the engine's session is
// online (state 17) a removed peer's or network's UI settings and state
// records go with it. True when the list held an entry.
bool ui_model_flush_changes(ui& u);
