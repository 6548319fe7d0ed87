// The hub's list of clients and its own lifecycle.

#include "client2/engine/ipc/ipc_hub.h"

#include "client2/engine/engine_core.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/ipc/ipc_server.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/engine_timers.h"
#include "client2/engine/session/server_session.h"
#include "common/log.h"

// Keeps the set of connected clients and ties the hub's start and stop to the control socket and
// the file of lines. A client enters through ipc_add_client, counts for events and statistics once
// ipc_client_ready has run, and leaves through ipc_del_client, which clears what the hub and its
// neighbours hold of it. The statistics timer runs only while a client is ready. A second timer
// retries a failing file of lines.
ipc_hub::ipc_hub(engine_ctx& ctx) : evl_cb(ctx.loop), ctx(ctx), cfg(ctx.cfg), st(ctx.st) {}

ipc_hub::~ipc_hub()
{
    // Clients outlive the engine only in a host that did not shut down;
    // their back pointers must not dangle.
    while (!ipc_peers.empty())
        ipc_del_client(*ipc_peers.begin());
}

bool ipc_hub::start()
{
    // Reading back comes before listening, so the first interface to connect already finds the
    // last run's lines in the store. Without a server the result is false, though the lines are
    // restored by then.
    restore_lines();
    return server && server->listen();
}

void ipc_hub::ipc_client_ready(ipc_peer* client)
{
    client->state = IPCS_ready;
    // Statistics go to ready clients only; with none, the timer sleeps so an
    // idle engine does not wake for nothing.
    if (!stats.armed())
        arm(loop(), stats, setting_interval("Priv.LinkStats", cfg.link_stats));
}

ipc_peer* ipc_hub::find_client(uint32_t id) const
{
    for (ipc_peer* c : ipc_peers)
        if (c->id == id)
            return c;
    return nullptr;
}

void ipc_hub::remote_test_result(const bytes& report)
{
    if (remote_test_target)
        remote_test_target->on_peer_test_result(report);
}

void ipc_hub::stop_stats_unless_ready()
{
    for (ipc_peer* c : ipc_peers)
        if (c->state == IPCS_ready)
            return;
    loop().timer_cancel(stats);
}

void ipc_hub::shutdown()
{
    if (server)
        server->close();
    if (!file_) {
        if (outbox_.size() != 0)
            log_printf("ipc: the %zu chat lines and system messages that no user interface kept end with the "
                       "engine: it keeps no file of them\n",
                       outbox_.size());
        return;
    }
    if (retry_.armed())
        loop().timer_cancel(retry_);
    // True lifts the ten-second wait between rewrites: a file that failed 3 s ago is tried once
    // more now, unless it is blocked. It also leaves the retry timer unarmed.
    const bool kept = sync_lines(true);
    if (outbox_.size() == 0)
        return;
    if (kept)
        log_printf("ipc: the %zu chat lines and system messages that no user interface kept are in [%s] for the "
                   "next start\n",
                   outbox_.size(), file_->path().c_str());
    else
        log_printf("ipc: the %zu chat lines and system messages that no user interface kept could not be written "
                   "to [%s] and end with the engine\n",
                   outbox_.size(), file_->path().c_str());
}

void ipc_hub::on_timer(evl_timer& t)
{
    if (&t == &stats) {
        ipc_peer_stats();
    } else if (&t == &retry_) {
        // The retry fires once per arming; sync_lines arms it again only while the file still
        // fails.
        loop().timer_cancel(retry_);
        if (file_ && file_->needs_rewrite()) {
            sync_lines();
            flush_lines();
        }
    } else
        ASSERT(!"unknown hub timer");
}

ipc_peer* ipc_hub::ipc_add_client(io_pipe* pipe)
{
    ASSERT(!ipc_batching);
    auto* client = new ipc_peer(&ctx, pipe, next_client_id++);
    pipe->open(client);
    log_printf("ipc: %p add client %u\n", static_cast<void*>(client), client->id);
    ipc_peers.insert(client);
    return client;
}

void ipc_hub::drop_clients()
{
    // The loop relies on drop() taking the client off the list; one that stayed would be dropped
    // here for ever.
    while (!ipc_peers.empty())
        (*ipc_peers.begin())->drop();
}

void ipc_hub::set_all_stats(ipc_peer* client, bool on)
{
    if (on)
        stats_all.insert(client);
    else
        stats_all.erase(client);
}

void ipc_hub::ipc_del_client(ipc_peer* client)
{
    log_printf("ipc: %p del client\n", static_cast<void*>(client));
    // Pending requests, the two waiter fields, stats_all and the peers' stats_clients hold plain
    // pointers to the client. They must all let go before release(), after which the object may be
    // gone; a new holder of such a pointer needs its line here.
    ctx.ses.pending().forget_client(client);
    if (ipv6_waiter == client)
        ipv6_waiter = nullptr;
    if (remote_test_target == client)
        remote_test_target = nullptr;
    size_t rc = ipc_peers.erase(client);
    if (!ASSERT(rc == 1))
        return;
    // Its cursor goes with it; the lines only it had to keep go, and every
    // other line without a receipt stays in the store, for the next link
    // or another interface.
    release_lines();
    if (!client->is_cli() && outbox_.size() != 0)
        log_printf("ipc: client %u ended with %llu bytes of chat lines and system messages written without a "
                   "receipt; the %zu lines without one stay for the next user interface%s\n",
                   client->id, (unsigned long long)client->unreceipted_bytes(), outbox_.size(),
                   !file_ || file_failing_ ? ", in the engine's memory only" : "");
    stats_all.erase(client);
    ctx.ros.for_each_peer([&](peer& p) { p.stats_clients.erase(client); });
    // A reference such as the copy in flush_lines can keep the object past release(); the dead
    // state makes that loop skip it.
    client->state = IPCS_dead;
    client->ctx = nullptr;
    client->release();
    stop_stats_unless_ready();
}
