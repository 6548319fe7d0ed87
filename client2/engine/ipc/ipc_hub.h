#pragma once

// The user-interface hub: the list of connected clients, the batching of
// events, the events to the clients, the statistics timer, and the
// dispatch of requests with their handlers.
//
// The files: ipc_hub.cc (the client list), ipc_dispatch.cc (the dispatcher
// and its own handlers), ipc_events.cc and ipc_stats.cc (events to the
// clients), chat_outbox.h, outbox_file.h and ipc_lines.cc (chat lines and
// system messages, which the hub keeps, in memory and in a file, until
// every user interface that must keep them receipted them) and
// one file of request handlers per subject, each of which
// joins the dispatch table (ipc_handlers.h). Loop thread only.

#include "client2/engine/client_events.h"
#include "client2/engine/ipc/chat_outbox.h"
#include "client2/engine/ipc/outbox_file.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/shared_peer_cfg.h"
#include "common/msg.h"
#include "common/refcnt.h"
#include "events/evl.h"
#include "netdev/netdev_cb.h"
#include "stack/io_pipe.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class ipc_peer;
class engine_config;
class engine_state;
class ipc_server;
class vpn_domain;
struct engine_ctx;
struct im_record;
struct member;
struct network;
struct peer;
struct sm_record;

class ipc_hub : public client_events, public evl_cb, public netdev_cb {
public:
    explicit ipc_hub(engine_ctx& ctx);
    ~ipc_hub() override;
    ipc_hub(const ipc_hub&) = delete;
    ipc_hub& operator=(const ipc_hub&) = delete;

    // At the engine's start: reads back the chat lines and system messages
    // that the last run kept in its file for the interfaces (outbox_file.h;
    // a damaged file is kept aside and the user told which chats lost
    // lines), and opens the control socket. False when the socket cannot
    // listen.
    bool start();
    // At the engine's shutdown: closes the control socket and syncs the
    // file of lines, which the next start hands on.
    void shutdown();

    // ---- Clients (ipc_hub.cc, ipc_peer.cc) -----------------------------------

    // The new client of `pipe`.
    ipc_peer* ipc_add_client(io_pipe* pipe);
    void ipc_del_client(ipc_peer* client);
    // Drops every client, as their pipes' ends would (the hosts' and the
    // test fixtures' end).
    void drop_clients();
    // The client finished its greeting: it gets events from now on, and the
    // statistics timer runs while any client is ready.
    void ipc_client_ready(ipc_peer* client);

    // ---- Requests (ipc_dispatch.cc) ------------------------------------------

    void ipc_dispatch(ipc_peer* client, const bytes& msg);
    void ipc_on_hello(ipc_peer* client, parser& p);
    void ipc_on_sync(ipc_peer* client, parser& p);
    // [148][code] to a client that is not dead.
    void ipc_refuse(ipc_peer* client, uint8_t code);
    // The IPv6 stack job ended (ipc_info.cc): publishes the new support
    // level and answers the client that waits for the job.
    void on_load_ipv6_stack(bool ok) override;

    // ---- Events (ipc_events.cc, ipc_stats.cc) --------------------------------

    void ipc_batch_begin() override;
    void ipc_batch_end() override;
    void ipc_set_state() override;
    void ipc_set_config(ipc_peer* except = nullptr) override;
    void ipc_set_network(network* net, ipc_peer* client = nullptr) override;
    void ipc_del_network(network* net) override;
    void ipc_set_peer(peer* p, ipc_peer* client = nullptr) override;
    void ipc_del_peer(peer* p) override;
    void ipc_set_member(member* m, ipc_peer* client = nullptr) override;
    void ipc_del_member(member* m) override;
    // The hub keeps the line in its store (chat_outbox.h) until a user
    // interface receipts it, and writes it to every ready one.
    void ipc_im_message(network* net, const im_record& msg) override;
    void ipc_im_typing(peer* p) override;
    void ipc_sm_message(const sm_record& msg) override;
    // The most a user interface is written of chat lines and system
    // messages without a receipt, in bytes (four times Ipc.IoBuff MiB): the
    // next line waits for one. An interface is never let go for its
    // backlog.
    size_t receipt_window() const;
    // The store of lines the interfaces have not receipted yet.
    const chat_outbox& outbox() const { return outbox_; }
    // What the store holds for the interfaces, in bytes (chat_outbox::
    // kept_bytes: every event as written plus a record's overhead); what
    // Chat.KeptMiB bounds.
    size_t kept_bytes() const override { return outbox_.kept_bytes(); }
    size_t kept_line_extra(size_t ids) const override { return chat_outbox::chat_line_extra(ids); }
    // Syncs the file of lines: true when every line the store holds is on
    // the disk (or the engine keeps no file: a hub that was never started).
    bool keep_lines() override;
    // A user interface kept every line through `through` of the engine's
    // run `run_id` (a receipt of another run is logged and ignored);
    // `resend`: it asks for every line after `through` again, in order.
    // `waiting`: chats whose lines from a number on the interface could not
    // keep; they stay, and a request to send again starts at the first.
    void take_receipt(ipc_peer* client, uint64_t run_id, uint64_t through, bool resend,
                      const std::vector<chat_outbox::not_kept>& waiting = {});
    void ipc_peer_stats(peer* p = nullptr, ipc_peer* client = nullptr);
    void ipc_set_peer_cfg(const std::string& peer_id, const shared_peer_cfg& pcfg);
    void ipc_set_domain(vpn_domain* d, ipc_peer* client = nullptr) override;
    void ipc_del_domain(vpn_domain* d) override;
    void ipc_attach_needed(ipc_peer* client = nullptr) override;
    // To one client unless it is dead, or to every ready client.
    void ipc_send_one_or_all(const bytes& msg, ipc_peer* client) override;
    void ipc_send_ready(const bytes& msg, ipc_peer* except = nullptr);

    // The host's control socket server, handed in before the start and taken
    // back (null) before the host destroys it.
    void set_server(ipc_server* s) { server = s; }

    // ---- Clients and subscriptions ------------------------------------------

    // The connected client numbered `id`, or null.
    ipc_peer* find_client(uint32_t id) const override;
    // Calls f(ipc_peer*) for every connected client; f connects and drops
    // none.
    template <class F>
    void for_each_client(F&& f) const
    {
        for (ipc_peer* c : ipc_peers)
            f(c);
    }
    size_t client_count() const { return ipc_peers.size(); }
    bool has_client(const ipc_peer* c) const { return ipc_peers.count(const_cast<ipc_peer*>(c)) != 0; }
    // Whether `client` gets the statistics of every peer; set_all_stats
    // subscribes or unsubscribes it.
    bool wants_all_stats(ipc_peer* client) const { return stats_all.count(client) != 0; }
    void set_all_stats(ipc_peer* client, bool on);
    // Whether the statistics timer runs.
    bool stats_running() const { return stats.armed(); }

    // ---- State -----------------------------------------------------------------

    ipc_peer* ipv6_waiter = nullptr;
    ipc_peer* remote_test_target = nullptr;
    // The peer's part of a remote test reported back: for the client that
    // runs the test, if one still does.
    void remote_test_result(const bytes& report) override;

    void on_timer(evl_timer& t) override;
    void on_event(evl_sock&, uint32_t) override {}
    // Syncs the lines that the turn added, then writes them to the
    // interfaces; writes the file anew when enough was let go.
    void on_turn_end(evl_turn_end& r) override;

private:
    // A client checks at its end that the list no longer holds it.
    friend class ipc_peer;

    ipc_server* server = nullptr;
    std::set<ipc_peer*> ipc_peers;
    std::set<ipc_peer*> stats_all;     // clients that want the statistics of every peer
    uint32_t next_client_id = 1;
    uint32_t cli_last_change = 0; // loop ms of the last accepted change request of any command-line client
    bool cli_change_seen = false;
    uint32_t ipc_batching = 0;
    size_t held_open_bytes_ = 0; // of the held events that some queue holds and no socket took whole
    evl_timer stats{this};

    void stop_stats_unless_ready();
    // Writes the store's new lines to every ready user interface.
    void flush_lines();
    // Answers a request to send again ([IPC_im_receipt][run][from]) and
    // puts the client's cursor at `from`.
    void resend_lines(ipc_peer* client, uint64_t from);
    chat_outbox outbox_;
    // The file of the store's lines; null in a hub that was never started.
    std::unique_ptr<outbox_file> file_;
    bool file_failing_ = false;
    int64_t rewrite_tried_ms_ = -1; // loop ms of the last failed rewrite; -1 when none failed
    static constexpr uint32_t rewrite_retry_ms = 10000;
    evl_timer retry_{this};         // tries a failing file again while no line comes
    evl_turn_end turn_end_{this};
    // Reads the file back into the store at the start.
    void restore_lines();
    // Adds the system message that tells the user which chats lost lines
    // with a damaged file.
    void tell_lost_lines(const outbox_restored& r);
    // A line was added to the store.
    void line_added(uint64_t seq);
    // Appends and syncs what waits for the file; with no file or a failing
    // one the lines are written to the interfaces all the same. False when
    // they are not on the disk. `at_stop`: the engine ends, and a failing
    // file is tried now whenever it was tried last.
    bool sync_lines(bool at_stop = false);
    // Lets go of the lines every interface that must keep them kept.
    void release_lines();
    // Chat.KeptMiB in bytes (never less than 2 MiB).
    size_t kept_bound() const;

    engine_ctx& ctx;
    engine_config& cfg;
    engine_state& st;
};
