#include "client2/engine/engine.h"

#include "client2/engine/ipc/ipc_peer.h"
#include "common/log.h"

void engine::ipc_add_client(io_pipe* pipe)
{
    ASSERT(!ipc_batching);
    auto* client = new ipc_peer(this, pipe, next_client_id++);
    pipe->open(client);
    log_printf("ipc: %p add client %u\n", static_cast<void*>(client), client->id);
    ipc_peers.insert(client);
}

void engine::ipc_del_client(ipc_peer* client)
{
    log_printf("ipc: %p del client\n", static_cast<void*>(client));
    // Emptied in place, so that the replies still pair with the requests of
    // the other waiting clients.
    for (ipc_peer*& waiting : ipc_pending)
        if (waiting == client)
            waiting = nullptr;
    if (ipv6_waiter == client)
        ipv6_waiter = nullptr;
    if (remote_test_target == client)
        remote_test_target = nullptr;
    size_t rc = ipc_peers.erase(client);
    if (!ASSERT(rc == 1))
        return;
    stats_all.erase(client);
    for (auto& [id, p] : peers)
        p->stats_clients.erase(client);
    client->state = IPCS_dead;
    client->eng = nullptr;
    client->release();
}
