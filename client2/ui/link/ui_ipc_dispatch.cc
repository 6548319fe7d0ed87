/*
 * Applies one engine message at a time to the ui's model and tells the listeners what changed.
 * ui_ipc_dispatch reads the type byte, lets state_accepts judge it by the link's state, and calls
 * the handler that the table holds for it; the handler reads its fields, and its listeners hear of
 * them afterwards. The handshake advances here too: the hello answer makes the ui ask for the
 * sync, and the sync answer makes the link ready. A message that is out of turn, unknown or
 * malformed closes the link, so those queued behind it are not applied.
 */
#include "client2/ui/link/ui_ipc_dispatch.h"

#include "client2/ui/model/ui.h"
#include "client2/ui/chat/ui_chat.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/model/ui_model_events.h"
#include "client2/ui/model/ui_model_rw.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/model/ui_stats.h"
#include "common/log.h"
#include "common/msec.h"

#include <array>

namespace {

// The engine's session states that the start-up handling looks at.
constexpr uint32_t STATE_sync = 16;

using handler = void (*)(ui&, parser&);

void ipc_on_hello(ui& u, parser& p)
{
    uint8_t version = msg_get_u8(p);
    uint32_t v[4];
    version4_read(p, v);
    uint32_t id = msg_get_u32(p);
    p.expect_end();
    u.link.client_id = id;
    // Only an equal version goes on. A mismatch gives the listeners result 3 directly, without a
    // posted notice, and leaves the state at IPCS_hello, so no sync is asked for.
    if (version != ipc_protocol_version) {
        log_printf("ipc: protocol version mismatch, ui [%d], engine [%d \"%u.%u.%u.%u\"]\n", ipc_protocol_version,
                   version, v[0], v[1], v[2], v[3]);
        ui_broadcast_ipc_init(u, 3);
        u.link.close();
        return;
    }
    bytes m;
    msg_put_u8(m, IPC_sync);
    msg_put_string(m, u.cfg.language);
    msg_put_u32(m, 0); // a full user interface
    u.link.send(m);
    // From here state_accepts takes the objects of the engine's picture and the sync answer, and
    // refuses a second hello.
    u.link.state = IPCS_sync;
}

// The per-peer and per-network records of objects that the engine no
// longer knows, once its picture is complete, and the unread chat messages
// of its account's peers and networks that are gone.
void drop_stale(ui& u)
{
    // The first two callbacks answer whether the model still knows the id. Run before the picture
    // is complete, this would drop records of objects still to come, so both callers check the
    // session state first.
    u.sta.drop_stale_peer_stas([&](const std::string& id) { return ui_model_rw::peers(u).count(id) != 0; });
    u.sta.drop_stale_network_stas([&](const std::string& id) { return ui_model_rw::networks(u).count(id) != 0; });
    u.cfg.drop_stale_peer_cfgs(ui_model_rw::peers(u));
    // A nonzero to_network looks the id up among the networks, zero among the peers.
    u.sta.unread.drop_unknown(u.cfg.username, [&](uint8_t to_network, const std::string& id) {
        return to_network ? ui_model_rw::networks(u).count(id) != 0 : ui_model_rw::peers(u).count(id) != 0;
    });
}

void ipc_on_sync(ui& u, parser& p)
{
    // Copied before the read overwrites u.sta, as the listeners are given the state before the
    // sync.
    const shared_state previous = u.sta;
    shared_config_read(p, u.cfg);
    shared_state_read(p, u.sta);
    p.expect_end();
    // The top byte is the first part of the address: 0x0A000102 is logged as 10.0.1.2.
    uint32_t a = u.sta.vip4_addr;
    log_printf("ipc: received sync, %s, [%u.%u.%u.%u]\n", u.cfg.username.c_str(), a >> 24, (a >> 16) & 0xFF,
               (a >> 8) & 0xFF, a & 0xFF);
    // The chats' unread lines are no longer asked for: the engine writes
    // every line this interface has not receipted after this answer.
    ui_model_resync_end(u);
    ui_model_flush_changes(u);
    // Set before the listeners hear result 0. The running turn also reads the state again for its
    // next message: once it is ready, the turn stops at chat lines not offered yet, and the next
    // turn has them kept before they are shown.
    u.link.state = IPCS_ready;
    ui_broadcast_ipc_init(u, 0);
    ui_broadcast_set_state(u, previous);
    u.tray.notify_start();
    // An engine already online has its picture complete with this answer; otherwise the records
    // wait for ipc_on_set_state to see the sync step done.
    if (u.sta.state == STATE_online)
        drop_stale(u);
    ui_request_stats_all(u);
}

void ipc_on_set_state(ui& u, parser& p)
{
    const shared_state previous = u.sta;
    shared_state_read(p, u.sta);
    p.expect_end();
    log_printf("ipc: received set_state, %d, %d\n", u.sta.state, u.sta.step_done ? 1 : 0);
    ui_broadcast_set_state(u, previous);
    if (u.sta.state == STATE_sync && u.sta.step_done) {
        // A nickname kept for later is sent once the sync step is done, and cleared only after the
        // send: cleared first, it would go out empty; not cleared, it would go out again at the
        // next such state.
        if (!u.cfg.pending_nick.empty()) {
            ui_ipc_send_set_nickname(u, u.cfg.pending_nick);
            u.cfg.pending_nick.clear();
        }
        drop_stale(u);
    }
}

void ipc_on_ev_set_config(ui& u, parser& p)
{
    const shared_config previous = u.cfg;
    shared_config_read(p, u.cfg);
    p.expect_end();
    log_printf("ipc: received ev_set_config\n");
    ui_broadcast(u, [&](ui_cb* c) { c->on_ev_set_config(previous); });
}

void ipc_on_set_config(ui& u, parser& p)
{
    uint8_t rc = msg_get_u8(p);
    p.expect_end();
    log_printf("ipc: received fn_set_config, %d \n", rc);
    ui_broadcast(u, [&](ui_cb* c) { c->on_set_config_result(rc); });
}

void ack(ui& u, uint8_t rc, uint32_t arg)
{
    // One receiver at a time takes these answers; with none set, the result is dropped after the
    // log line.
    if (ui_ack_cb* cb = u.ack_cb())
        cb->on_ack(rc, arg);
}

void ipc_on_cli_attach(ui& u, parser& p)
{
    uint8_t rc = msg_get_u8(p);
    uint32_t arg = msg_get_u32(p);
    p.expect_end();
    log_printf("ipc: received fn_cli_attach, %d \n", rc);
    ack(u, rc, arg);
}

const char* function_name(uint8_t type)
{
    switch (type) {
    case IPC_create_net:
        return "create_net";
    case IPC_join_net:
        return "join_net";
    case IPC_network_op:
        return "network_op";
    case IPC_set_pass:
        return "set_pass";
    // The table gives ipc_on_function five types and four have a case, which leaves
    // IPC_transfer_nw_ownship here. A type added there needs a case too, or it is named
    // transfer_ownship.
    default:
        return "transfer_ownship";
    }
}

// The answers that carry a result and an argument; the type byte is just
// behind the reader's position.
void ipc_on_function(ui& u, parser& p)
{
    uint8_t type = p.data()[0];
    uint8_t rc = msg_get_u8(p);
    uint32_t arg = msg_get_u32(p);
    p.expect_end();
    log_printf("ipc: received %s, rc %d, arg %lu\n", function_name(type), rc, (unsigned long)arg);
    ack(u, rc, arg);
}

// Answers that need nothing: their bodies are not looked at.
void ipc_on_ignored(ui&, parser& p) { p.take(p.remaining()); }

void ipc_on_attach_needed(ui& u, parser& p)
{
    // The notice has no body: extra bytes throw here, before a listener is told.
    p.expect_end();
    log_printf("ipc: received ev_attach_needed\n");
    ui_broadcast(u, [](ui_cb* c) { c->on_attach_needed(); });
}

void ipc_on_online_refused(ui& u, parser& p)
{
    p.expect_end();
    ui_broadcast(u, [](ui_cb* c) { c->on_online_refused(); });
}

// The time is cut to 32 bits and wraps after about 49.7 days, so two such times compare only by
// their unsigned 32-bit difference.
void ipc_on_peer_stats(ui& u, parser& p) { ui_ipc_on_peer_stats(u, p, static_cast<uint32_t>(msec_now())); }

// One entry for each value of the type byte, so the lookup needs no range check; an entry left
// null marks an unknown type.
struct handler_table {
    std::array<handler, 256> by_type{};

    handler_table()
    {
        by_type[IPC_hello] = ipc_on_hello;
        by_type[IPC_sync] = ipc_on_sync;
        for (uint8_t t : {IPC_create_net, IPC_join_net, IPC_network_op, IPC_set_pass, IPC_transfer_nw_ownship})
            by_type[t] = ipc_on_function;
        by_type[IPC_im_message] = ui_ipc_on_im_message_result;
        by_type[IPC_im_load_log] = ui_ipc_on_im_load_log_result;
        by_type[IPC_im_receipt] = ui_ipc_on_im_receipt_result;
        by_type[IPC_get_peer_cfg] = ui_ipc_on_get_peer_cfg;
        by_type[IPC_set_peer_cfg] = ui_ipc_on_set_peer_cfg;
        by_type[IPC_get_peer_key] = ui_ipc_on_get_peer_key;
        by_type[IPC_set_peer_key] = ui_ipc_on_set_peer_key;
        by_type[IPC_del_peer_key] = ui_ipc_on_del_peer_key;
        by_type[IPC_enum_peer_keys] = ui_ipc_on_enum_peer_keys;
        // These need an entry although nothing is done with them: a null one would close the link.
        for (uint8_t t : {IPC_set_nickname, IPC_add_domain, IPC_mod_domain, IPC_del_domain, IPC_update_get_version,
                          IPC_update_get_package, IPC_fn_modify, IPC_req_refused})
            by_type[t] = ipc_on_ignored;
        by_type[IPC_set_config] = ipc_on_set_config;
        by_type[IPC_cli_attach] = ipc_on_cli_attach;
        by_type[IPC_load_ipv6] = ui_ipc_on_load_ipv6;
        by_type[IPC_set_state] = ipc_on_set_state;
        by_type[IPC_batch] = ui_ipc_on_batch;
        by_type[IPC_set_network] = ui_ipc_on_set_network;
        by_type[IPC_del_network] = ui_ipc_on_del_network;
        by_type[IPC_set_peer] = ui_ipc_on_set_peer;
        by_type[IPC_del_peer] = ui_ipc_on_del_peer;
        by_type[IPC_set_member] = ui_ipc_on_set_member;
        by_type[IPC_ev_del_member] = ui_ipc_on_del_member;
        by_type[IPC_ev_im_message] = ui_ipc_on_im_message;
        by_type[IPC_ev_im_typing] = ui_ipc_on_im_typing;
        by_type[IPC_sm_message] = ui_ipc_on_sm_message;
        by_type[IPC_ev_peer_stats] = ipc_on_peer_stats;
        by_type[IPC_ev_set_peer_cfg] = ui_ipc_on_ev_set_peer_cfg;
        by_type[IPC_ev_set_peer_key] = ui_ipc_on_ev_set_peer_key;
        by_type[IPC_ev_del_peer_key] = ui_ipc_on_ev_del_peer_key;
        by_type[IPC_ev_set_domain] = ui_ipc_on_ev_set_domain;
        by_type[IPC_ev_del_domain] = ui_ipc_on_ev_del_domain;
        by_type[IPC_ev_set_config] = ipc_on_ev_set_config;
        by_type[IPC_ev_attach_needed] = ipc_on_attach_needed;
        by_type[IPC_ev_remote_test] = ui_ipc_on_remote_test;
        by_type[IPC_ev_online_refused] = ipc_on_online_refused;
    }
};

const handler_table& handlers()
{
    // Built at the first call and unchanged afterwards.
    static const handler_table table;
    return table;
}

bool state_accepts(uint32_t state, uint8_t type)
{
    switch (state) {
    case IPCS_hello:
        return type == IPC_hello;
    case IPCS_sync:
        // Networks, peers, members and domains may come before the sync answer. A chat line here
        // would close the link; it has to come behind that answer.
        return type == IPC_sync || type == IPC_set_network || type == IPC_set_peer || type == IPC_set_member ||
               type == IPC_ev_set_domain;
    case IPCS_ready:
        return true;
    // A new or dead link accepts nothing.
    default:
        return false;
    }
}

} // namespace

void ui_ipc_dispatch(ui& u, const bytes& msg) { ui_ipc_dispatch(u, msg, u.link.state); }

// The state is the caller's, as messages left by a dead link are judged by the state they came in,
// not by the link's present one.
void ui_ipc_dispatch(ui& u, const bytes& msg, uint32_t state)
{
    // Outside the try so that both handlers can log it; it is still 0 when the type byte itself
    // could not be read.
    uint8_t type = 0;
    try {
        parser p(msg);
        type = msg_get_u8(p);
        // Type 0 is dropped and the link stays open, unlike the unknown types below.
        if (type == 0) {
            ASSERT(!"synch_pend");
            return;
        }
        if (!state_accepts(state, type)) {
            log_printf("ipc: invalid state %d for message %d\n", state, type);
            u.link.close();
            return;
        }
        handler h = handlers().by_type[type];
        if (!h) {
            log_printf("ipc: unknown message type %d\n", type);
            u.link.close();
            return;
        }
        h(u, p);
        // A handler must use up its whole body, which is why ipc_on_ignored takes what remains.
        p.expect_end();
    } catch (const parser::err&) {
        // What the handler changed before the throw stays changed; the close keeps later messages
        // from being applied on top of it.
        log_printf("ipc: malformed message, type %d\n", type);
        u.link.close();
    } catch (const std::exception& e) {
        log_printf("ipc: malformed message, type %d (%s)\n", type, e.what());
        u.link.close();
    }
}
