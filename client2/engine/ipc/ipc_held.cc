// Chat lines and system messages to the user interfaces (held_event.h):
// queued with every ready interface, written by each as its socket takes
// them, and kept for the next interface when none of them got one.

#include "client2/engine/ipc/ipc_hub.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/ipc/held_event.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/roster/network.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/transport/peer.h"
#include "common/log.h"

#include <algorithm>
#include <vector>

size_t ipc_hub::held_limit() const
{
    // Eight of the largest message, as the unfinished input of all clients
    // together: a 2 MB paste (two texts of 1,000,000 bytes, some 2,000
    // lines) fits four times over at the default of 1 MiB.
    const uint32_t mib = cfg.ipc_io_buff == 0 ? 1 : cfg.ipc_io_buff < 4095 ? cfg.ipc_io_buff : 4095;
    return (size_t(mib) << 20) * 8;
}

bool ipc_hub::hand_held(const ref_ptr<held_event>& e)
{
    // The command-line client reads none of these: a line handed only to
    // it would be lost.
    std::vector<ref_ptr<ipc_peer>> takers;
    for (ipc_peer* c : ipc_peers)
        if (c->state == IPCS_ready && !c->is_cli())
            takers.emplace_back(c);
    if (takers.empty())
        return false;
    // The hub holds it while it hands it out, so that a client failing in
    // its write cannot have it kept before the others have it queued.
    hold(*e);
    const size_t limit = held_limit();
    for (const ref_ptr<ipc_peer>& c : takers) {
        if (c->dead())
            continue;
        if (c->held_bytes() != 0 && c->held_bytes() + e->size > limit) {
            // It has stopped reading. Letting it go keeps what it holds,
            // older than this message, in order ahead of it.
            log_printf("ipc: client %u has %zu bytes of chat and system messages waiting, the most it may have is "
                       "%zu; closing it, they are kept for the next user interface\n",
                       c->id, c->held_bytes(), limit);
            c->drop();
            continue;
        }
        c->queue_held(e);
    }
    release_held(*e);
    return true;
}

void ipc_hub::hand_held_first(ipc_peer& client, const std::vector<ref_ptr<held_event>>& events)
{
    for (const ref_ptr<held_event>& e : events)
        hold(*e);
    client.queue_held_first(events);
    for (const ref_ptr<held_event>& e : events)
        release_held(*e);
}

void ipc_hub::hold(held_event& e)
{
    if (e.holders++ == 0 && !e.written)
        held_open_bytes_ += e.size;
}

void ipc_hub::held_written(const held_event& e)
{
    held_open_bytes_ -= std::min(held_open_bytes_, e.size);
}

size_t ipc_hub::kept_bytes() const
{
    size_t n = held_open_bytes_ + ctx.ros.kept_bytes();
    for (const sm_record& m : st.pending_messages)
        n += m.text.size() + m.text2.size();
    return n;
}

bool ipc_hub::release_held(held_event& e)
{
    if (!ASSERT(e.holders > 0) || --e.holders != 0 || e.written)
        return false;
    held_open_bytes_ -= std::min(held_open_bytes_, e.size);
    switch (e.what) {
    case held_event::kind::peer_chat:
        if (peer* p = ctx.ros.find_peer(e.target)) {
            ctx.ros.keep_message(*p, std::move(e.im));
            return true;
        }
        break;
    case held_event::kind::network_chat:
        if (network* n = ctx.ros.find_network(e.target)) {
            ctx.ros.keep_message(*n, std::move(e.im));
            return true;
        }
        break;
    case held_event::kind::system:
        st.pending_messages.push_back(std::move(e.sm));
        return true;
    }
    log_printf("ipc: a chat line for [%s], which is gone, is not kept\n", e.target.c_str());
    return false;
}
