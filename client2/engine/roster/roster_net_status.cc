// What the servers tell the engine about its own standing in a network: the
// network's notice (the reply to msg_t2_netw), eviction, the online status
// and the host's network clients on a gateway network's adapter.

#include "client2/engine/roster/roster.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/client_events.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_notice.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/roster/roster_vpn_cb.h"
#include "common/log.h"

namespace {

constexpr uint8_t field_notice = 140;

} // namespace

// A result other than 1 ends the handling before the network is looked up, so its record keeps the
// notice it had. Should one reply hold several notices, each overwrites the record's fields in
// turn and the last one stays.
void roster::on_msg_t2_netw(parser& p)
{
    std::string id = msg_get_string(p);
    uint8_t rc = msg_get_u8(p);
    log_printf("ses: >> msg_t2_netw, [%s] %d\n", id.c_str(), rc);
    if (rc != 1)
        return;
    network* n = find_network(id);
    if (!ASSERT(n))
        return;
    while (!p.at_end()) {
        if (msg_get_u8(p) != field_notice)
            continue;
        uint8_t type = msg_get_u8(p);
        uint32_t rev = msg_get_u32(p);
        // The value is not used, but it has to be consumed, or the text after it would be read
        // from the wrong position.
        msg_get_u32(p);
        std::string text = msg_get_string(p);
        log_printf("ses:   notice %d, rev %08X, length %d\n", type, rev, static_cast<int>(text.size()));
        n->rec.notice_rev = rev;
        n->rec.notice = text;
        engine_notice_store(ctx_.cfg, id, rev, text);
        mark_dirty(n);
    }
    // Sent once after all items, even when the reply carried no notice.
    ctx_.clients.ipc_set_network(n);
}

void roster::on_evicted(parser& p)
{
    std::string id = msg_get_string(p);
    p.expect_end();
    log_printf("ses: evicted, [%s]\n", id.c_str());
    network* n = find_network(id);
    if (!ASSERT(n))
        return;
    // What is stored under the id goes before the network itself; `id` is a local copy, so it does
    // not depend on `n`.
    engine_notice_erase(ctx_.cfg, id);
    ctx_.st.net_states.erase(id);
    ctx_.st.save();
    del_network(n);
}

// Any nonzero byte counts as online: a 2 reaches set_network_online as true and is recorded as 1.
void roster::on_msg_t7_status(parser& p)
{
    std::string id = msg_get_string(p);
    uint8_t online = msg_get_u8(p);
    p.expect_end();
    log_printf("ses: >> msg_t7_status, %s in [%s]\n", online ? "online" : "offline", id.c_str());
    set_network_online(id, online != 0);
}

void roster::set_network_online(const std::string& id, bool online)
{
    network* n = find_network(id);
    if (!ASSERT(n))
        return;
    // Cleared before the comparison, so that a status repeating the recorded one still clears it.
    // Such a repeat goes no further: no links are dropped and nothing is saved again.
    n->online_pending = 0;
    if (n->rec.online == (online ? 1 : 0))
        return;
    n->rec.online = online ? 1 : 0;
    mark_dirty(n);
    ctx_.clients.ipc_set_network(n);
    for (auto& [pid, m] : n->members) {
        if (!ASSERT(m) || !ASSERT(m->p))
            continue;
        peer* pr = m->p;
        // Only a peer without an online network loses links here. With PBIT_keep_direct set, going
        // online drops just the relay and server kinds; in the other cases every kind goes.
        if (!peer_has_online_network(*pr)) {
            // The peer's links belonged to a standing that has changed:
            // going online keeps a direct path the peer asked to keep.
            if (online && (pr->bits & PBIT_keep_direct))
                drop_links(pr, [](uint8_t k) { return k == LINK_T_relay || k == LINK_T_server; });
            else
                drop_links(pr, [](uint8_t) { return true; });
            if (is_changed(*pr))
                ctx_.tun.set_tunnel(&pr->tun);
        }
        ctx_.clients.ipc_set_peer(pr);
    }
    net_state& ns = ctx_.st.net_states[id];
    ns.online = online;
    ctx_.st.save();
    ctx_.vpn_events.set_net_domain_enabled(n);
}

// Nothing is recorded in the roster: the switch goes straight to the network's domain, with any
// nonzero byte meaning enable.
void roster::on_msg_t23_msclient(parser& p)
{
    std::string id = msg_get_string(p);
    uint8_t enable = msg_get_u8(p);
    p.expect_end();
    log_printf("ses: >> msg_t23_msclient, %s in [%s]\n", enable ? "enable" : "disable", id.c_str());
    network* n = find_network(id);
    if (ASSERT(n))
        ctx_.vpn_events.set_domain_net_clients(n, enable != 0);
}
