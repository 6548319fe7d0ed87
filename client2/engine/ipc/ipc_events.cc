/*
 * Builds the messages that tell clients what changed in the engine and sends them. A function here
 * typically returns at once when no client is connected, then writes a type byte and the record,
 * and hands the message to the ready clients or to the one client it was given. Records that may
 * hold secrets are built in a secret_msg and sealed before they are sent. ipc_batch_begin and
 * ipc_batch_end bracket a run of such messages and hold back client input meanwhile.
 */
#include "client2/engine/ipc/ipc_hub.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/ipc/ipc_server.h"
#include "client2/engine/roster/network.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/transport/peer.h"
#include "client2/engine/vlan/vpn_domain.h"
#include "client2/shared/domain_info.h"
#include "client2/shared/peer_info.h"
#include "client2/shared/secret_record.h"
#include "client2/shared/shared_config.h"
#include "client2/shared/shared_state.h"
#include "client2/shared/vpn_domain_cfg.h"
#include "common/log.h"

void ipc_hub::ipc_send_ready(const bytes& msg, ipc_peer* except)
{
    // A client may fail inside a write and leave the list; walk a copy.
    std::vector<ref_ptr<ipc_peer>> targets(ipc_peers.begin(), ipc_peers.end());
    // Clients still in their greeting are passed over, as the sync answer gives them the current
    // settings and state. A null except leaves nobody out.
    for (const ref_ptr<ipc_peer>& c : targets)
        if (c.get() != except && c->state == IPCS_ready)
            c->send(msg);
}

void ipc_hub::ipc_send_one_or_all(const bytes& msg, ipc_peer* client)
{
    // A named client gets the message whatever its state; the sync handler relies on this to send
    // the roster before the client is ready.
    if (client)
        client->send(msg);
    else
        ipc_send_ready(msg);
}

void ipc_hub::ipc_batch_begin()
{
    // Batches nest and only the outermost pair acts: begin, begin, end, end takes the count
    // through 1, 2, 1, 0, and the clients see one opening and one closing message.
    if (ipc_batching++ != 0)
        return;
    // No client message is handled and no client added while the batch is
    // open, even when a handler turns the loop inside it.
    for (ipc_peer* c : ipc_peers)
        if (c->pipe)
            c->pipe->pause();
    if (server)
        server->pause();
    bytes m;
    msg_put_u8(m, IPC_batch);
    msg_put_u8(m, 1);
    ipc_send_ready(m);
}

void ipc_hub::ipc_batch_end()
{
    // An end without a begin must not take the count below zero, or the next begin would not see 0
    // and would pause nothing.
    if (!ASSERT(ipc_batching > 0))
        return;
    if (--ipc_batching != 0)
        return;
    // The closing message is sent before the pipes resume, so it stays behind the batch's own
    // messages and ahead of later ones.
    bytes m;
    msg_put_u8(m, IPC_batch);
    msg_put_u8(m, 0);
    ipc_send_ready(m);
    // A resumed pipe writes what it held back and may fail at once, taking
    // its client out of the list: walk a copy.
    std::vector<ref_ptr<ipc_peer>> clients(ipc_peers.begin(), ipc_peers.end());
    for (const ref_ptr<ipc_peer>& c : clients)
        if (!c->dead() && c->pipe)
            c->pipe->resume();
    if (server)
        server->resume();
}

void ipc_hub::ipc_set_state()
{
    // Saved before the test for clients, so the state reaches the disk even when nobody is
    // connected.
    st.save();
    if (ipc_peers.empty())
        return;
    bytes m;
    msg_put_u8(m, IPC_set_state);
    shared_state_write(m, st);
    ipc_send_ready(m);
}

// The except client is the one whose own request made the change: it knows the new settings and
// gets only a result. Nothing is saved here, so the caller saves the settings itself.
void ipc_hub::ipc_set_config(ipc_peer* except)
{
    if (ipc_peers.empty())
        return;
    secret_msg m(IPC_ev_set_config);
    shared_config_write(m.b, cfg, &m.blanks);
    ipc_send_ready(m.seal(), except);
}

void ipc_hub::ipc_set_network(network* net, ipc_peer* client)
{
    // A network that is not marked changed is not sent, even to a named client; a caller that
    // needs it sent marks it first.
    if (ipc_peers.empty() || !ctx.ros.is_changed(*net))
        return;
    bytes m;
    msg_put_u8(m, IPC_set_network);
    shared_network_write(m, net->rec);
    ipc_send_one_or_all(m, client);
}

// Only the id is sent, but it is read from the object, so this has to be called before the network
// is freed. The same holds for the other removal messages.
void ipc_hub::ipc_del_network(network* net)
{
    if (ipc_peers.empty())
        return;
    bytes m;
    msg_put_u8(m, IPC_del_network);
    msg_put_string(m, net->rec.id);
    ipc_send_ready(m);
}

void ipc_hub::ipc_set_peer(peer* p, ipc_peer* client)
{
    // With no clients the test stops at its first half, and the peer's change mark is not taken.
    if (ipc_peers.empty() || !ctx.ros.take_changed(*p))
        return;
    bytes m;
    msg_put_u8(m, IPC_set_peer);
    const tunnel* t = &p->tun;
    // The values are matched to the fields of peer_info by position, so a field added or moved
    // there must be followed here. The links start empty and are filled from the tunnel below.
    peer_info info{*p, static_cast<uint8_t>(t->level), t->key, t->options, t->local_options, t->peer_options,
                   t->error, {}, p->alias};
    for (const ref_ptr<struct link>& l : t->links)
        info.links.push_back(*l);
    peer_info_write(m, info);
    ipc_send_one_or_all(m, client);
}

void ipc_hub::ipc_del_peer(peer* p)
{
    if (ipc_peers.empty())
        return;
    bytes m;
    msg_put_u8(m, IPC_del_peer);
    msg_put_string(m, p->id);
    ipc_send_ready(m);
}

// A member has no id of its own: the network's id and the peer's id together name it. No change
// mark is tested, so each call sends the record.
void ipc_hub::ipc_set_member(member* mb, ipc_peer* client)
{
    if (ipc_peers.empty())
        return;
    bytes m;
    msg_put_u8(m, IPC_set_member);
    msg_put_string(m, mb->net->rec.id);
    msg_put_string(m, mb->p->id);
    shared_member_write(m, mb->rec);
    ipc_send_one_or_all(m, client);
}

// Reads both the network and the peer, so it must run while the member still points to both.
void ipc_hub::ipc_del_member(member* mb)
{
    if (ipc_peers.empty())
        return;
    bytes m;
    msg_put_u8(m, IPC_ev_del_member);
    msg_put_string(m, mb->net->rec.id);
    msg_put_string(m, mb->p->id);
    ipc_send_ready(m);
}

void ipc_hub::ipc_im_typing(peer* p)
{
    if (ipc_peers.empty())
        return;
    bytes m;
    msg_put_u8(m, IPC_ev_im_typing);
    msg_put_string(m, p->id);
    ipc_send_ready(m);
}

void ipc_hub::ipc_set_peer_cfg(const std::string& peer_id, const shared_peer_cfg& pcfg)
{
    if (ipc_peers.empty())
        return;
    secret_msg m(IPC_ev_set_peer_cfg);
    // The peer's id comes ahead of the record, which does not go out until seal() has finished the
    // message.
    msg_put_string(m.b, peer_id);
    shared_peer_cfg_write(m.b, pcfg, &m.blanks);
    ipc_send_ready(m.seal());
}

void ipc_hub::ipc_set_domain(vpn_domain* d, ipc_peer* client)
{
    if (ipc_peers.empty())
        return;
    bytes m;
    msg_put_u8(m, IPC_ev_set_domain);
    // The gateway flag counts only for a roaming domain: with roaming off and gateway on, both
    // bytes go out as 0.
    domain_info_write(m, {d->name, static_cast<uint8_t>(d->state), d->roaming ? uint8_t(1) : uint8_t(0),
                          d->roaming && d->gateway ? uint8_t(1) : uint8_t(0), d->network_id, d->addr, d->mask,
                          d->addr6, d->prefix6, d->status, d->cfg});
    ipc_send_one_or_all(m, client);
}

void ipc_hub::ipc_del_domain(vpn_domain* d)
{
    if (ipc_peers.empty())
        return;
    bytes m;
    msg_put_u8(m, IPC_ev_del_domain);
    msg_put_string(m, d->name);
    ipc_send_ready(m);
}

// The type byte is the whole message. Without a named client it goes to every ready one.
void ipc_hub::ipc_attach_needed(ipc_peer* client)
{
    if (ipc_peers.empty())
        return;
    bytes m;
    msg_put_u8(m, IPC_ev_attach_needed);
    ipc_send_one_or_all(m, client);
}
