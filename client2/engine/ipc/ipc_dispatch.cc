/*
 * Takes a client's message from its first byte to the code that handles it. ipc_dispatch checks
 * the client's greeting state, spaces out the changes of command-line clients, applies the
 * managed-engine refusal to them and then calls the handler that the table holds for the type. A
 * client greets with IPC_hello and then IPC_sync, whose answer carries the settings and the state.
 * Parse errors from the handlers end in ipc_dispatch, which drops the client, so the handlers here
 * read their whole request before they change anything.
 */
#include "client2/engine/ipc/ipc_hub.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/ipc/ipc_handlers.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/session/server_session.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/update/update_check.h"
#include "client2/engine/vlan/vlan.h"
#include "client2/shared/secret_record.h"
#include "client2/shared/server_msg_types.h"
#include "client2/shared/shared_config.h"
#include "client2/shared/shared_state.h"
#include "common/log.h"
#include "common/msec.h"
#include "platform/thread_id.h"

namespace {

// The byte after the type that lets a command-line client's IPC_get_t2_info through on a managed
// engine. With another value, or no such byte, the request is denied there.
constexpr uint8_t get_t2_info_unmanaged_code = 147;

// Requests of a command-line client that change nothing and are never
// limited.
bool cli_read_only(uint8_t type)
{
    // A type missing from this list counts as a change: 18 passes freely, 19 is held to the gap
    // between changes. A new request that only reads has to be added here.
    return type == IPC_hello || type == IPC_sync || (type >= 10 && type <= 18) || type == 22 || type == 23
        || type == 24 || type == 36 || (type >= 38 && type <= 42);
}

bool state_accepts(uint32_t state, uint8_t type)
{
    // A ready client may send any type, even a greeting message again. Before that, just the one
    // message that its stage waits for is accepted.
    if (state == IPCS_ready)
        return true;
    return (state == IPCS_hello && type == IPC_hello) || (state == IPCS_sync && type == IPC_sync);
}

// Handled before the managed-settings refusal.
bool handled_at_once(uint8_t type, const bytes& msg)
{
    switch (type) {
    case IPC_hello:
    case IPC_sync:
    case IPC_login:
    case IPC_disconnect:
    case IPC_break_io:
        return true;
    case IPC_get_t2_info:
        // Looks at the raw message, so the parser does not move and the handler still reads this
        // byte itself. The size test covers a message that is only its type.
        return msg.size() > 1 && uint8_t(msg[1]) == get_t2_info_unmanaged_code;
    default:
        return false;
    }
}

void on_login(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    bool reconnect = msg_get_u8(p) != 0;
    p.expect_end();
    if (ctx.ses.connmgr_go_online(reconnect)) {
        // Remembers which client started the login. It is set only when the session takes the
        // request, so a refused login does not replace the earlier client's id.
        ctx.st.status_client = client->id;
        return;
    }
    // Logged in already (another client's login got there first): nothing
    // changes, so no state would follow. The requester learns it from the
    // state record, as it learns any login's outcome; a login under way
    // sends its own states.
    if (ctx.st.state == STATE_online) {
        bytes m;
        msg_put_u8(m, IPC_set_state);
        shared_state_write(m, ctx.st);
        client->send(m);
    }
}

void on_disconnect(engine_ctx& ctx, ipc_peer*, parser& p)
{
    p.expect_end();
    ctx.ses.go_offline({.by_user = true});
    ctx.ses.release_conn_mgr();
}

void on_break_io(engine_ctx& ctx, ipc_peer*, parser& p)
{
    p.expect_end();
    // Below STATE_conn the request is accepted and does nothing; the client gets no answer either
    // way.
    if (ctx.st.state >= STATE_conn)
        ctx.ses.conn().break_io();
}

void on_click_pi(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    p.expect_end();
    if (ctx.st.state != STATE_online) {
        // Answered here, to this client: the waiting list may hold other
        // clients' requests, and its front is not this one.
        ctx.st.last_server_msg = msg_t20_pi;
        // These fields change in the state record, but no state is sent from here: the client
        // learns of the refusal from the direct answer below.
        ctx.st.server_code = IPCR_offline;
        bytes m;
        msg_put_u8(m, IPC_click_pi);
        msg_put_u8(m, IPCR_offline);
        msg_put_u32(m, ctx.ses.pending().pi_value());
        client->send(m);
        return;
    }
    // The request joins the waiting list before the message leaves, so the list already names this
    // client when the server's reply comes.
    ctx.ses.pending().push(client, IPC_click_pi);
    log_printf("ses: << msg_t20_pi\n");
    bytes m;
    msg_put_u8(m, msg_t20_pi);
    ctx.ses.send_server_msg(m, true);
}

void on_reserved(engine_ctx&, ipc_peer*, parser& p)
{
    p.expect_end();
    ASSERT(false && "Should not be called!");
}

ipc_table make_table()
{
    // Each call fills its own slots of by_type. If two of them set the same type, the later call
    // would win.
    ipc_table t;
    ipc_register_core(t);
    ipc_register_peer_cfg(t);
    ipc_register_domain(t);
    ipc_register_config(t);
    ipc_register_info(t);
    ipc_register_chat(t);
    ipc_register_account(t);
    ipc_register_network(t);
    return t;
}

} // namespace

void ipc_register_core(ipc_table& t)
{
    t.by_type[IPC_login] = on_login;
    t.by_type[IPC_disconnect] = on_disconnect;
    t.by_type[IPC_break_io] = on_break_io;
    t.by_type[IPC_click_pi] = on_click_pi;
    t.by_type[IPC_reserved] = on_reserved;
}

const ipc_table& ipc_handlers()
{
    // Built on the first call and shared by the later ones, so a handler must be registered
    // through make_table to be found.
    static const ipc_table table = make_table();
    return table;
}

// Answers a request that is turned down and leaves the link open, unlike drop(), which is for
// messages that break the protocol.
void ipc_hub::ipc_refuse(ipc_peer* client, uint8_t code)
{
    bytes m;
    msg_put_u8(m, IPC_req_refused);
    msg_put_u8(m, code);
    client->send(m);
}

void ipc_hub::ipc_dispatch(ipc_peer* client, const bytes& msg)
{
    // A handler or a failed write may drop the client. This reference keeps the object alive until
    // the function returns.
    ref_ptr<ipc_peer> hold(client);
    ASSERT(!ipc_batching);
    // Declared outside the try so that the catch can log it. It is still 0 when reading the type
    // itself fails.
    uint8_t type = 0;
    try {
        parser p(msg);
        type = msg_get_u8(p);
        if (!state_accepts(client->state, type)) {
            log_printf("ipc: invalid state %u for message %d\n", client->state, type);
            client->drop();
            return;
        }
        // The mark is the hub's, so all command-line clients share one gap. A busy refusal does
        // not move it: after a change taken at 0, one at half the gap is refused, and one at the
        // full gap passes. cli_change_seen lets the first change through, when there is no earlier
        // time to compare with.
        if (client->is_cli() && !cli_read_only(type)) {
            uint32_t now = loop().now_ms();
            if (cli_change_seen && msec_diff(now, cli_last_change) < ipc_cli_change_gap_ms) {
                ipc_refuse(client, IPCR_busy);
                return;
            }
            cli_change_seen = true;
            cli_last_change = now;
        }
        if (type == IPC_hello) {
            ipc_on_hello(client, p);
        } else if (type == IPC_sync) {
            ipc_on_sync(client, p);
        } else {
            // Either of the two low bits makes the engine managed: 2 does, 4 does not. Only
            // command-line clients are refused for it, and a change denied here has already used
            // up the gap above.
            bool managed = st.bits2 & 0x3;
            if (managed && client->is_cli() && !handled_at_once(type, msg)) {
                ipc_refuse(client, IPCR_denied);
                return;
            }
            ipc_handler h = ipc_handlers().by_type[type];
            if (!h) {
                log_printf("ipc: unknown message type %d\n", type);
                client->drop();
                return;
            }
            h(ctx, client, p);
        }
        // Catches bytes that a handler left unread. The handler has acted by then, so this ends
        // the link but undoes nothing.
        p.expect_end();
    } catch (const parser::err&) {
        log_printf("ipc: malformed message, type %d\n", type);
        client->drop();
    }
}

void ipc_hub::ipc_on_hello(ipc_peer* client, parser& p)
{
    uint8_t version = msg_get_u8(p);
    p.expect_end();
    bytes m;
    msg_put_u8(m, IPC_hello);
    msg_put_u8(m, ipc_protocol_version);
    uint32_t v[4] = {cfg.version[0], cfg.version[1], cfg.version[2], cfg.version[3]};
    version4_write(m, v);
    msg_put_u32(m, client->id);
    if (version == ipc_protocol_version) {
        client->state = IPCS_sync;
        client->send(m);
        return;
    }
    // The answer goes out even on a mismatch, so the client can see the engine's protocol version
    // before the link ends.
    client->send(m);
    log_printf("ipc: client %u speaks protocol version %u, this engine %u; its link ends\n", client->id,
               unsigned(version), unsigned(ipc_protocol_version));
    client->drop();
}

void ipc_hub::ipc_on_sync(ipc_peer* client, parser& p)
{
    std::string language = msg_get_string(p);
    uint32_t flags = msg_get_u32(p);
    p.expect_end();
    language_take(cfg.language, language);
    client->flags = flags;
    cfg.save();
    // The command-line client keeps no lines: those that came during its
    // greeting no longer wait for it.
    if (client->is_cli())
        release_lines();

    if (!client->is_cli()) {
        // The roster goes straight to this client, which is not ready yet and would be passed over
        // by a send to all. Networks come before peers, and a peer before its memberships, because
        // a membership names both by id.
        ipc_batch_begin();
        ctx.vpn.for_each_domain([&](vpn_domain& d) { ipc_set_domain(&d, client); });
        ctx.ros.for_each_network([&](network& net) {
            // ipc_set_network skips a network that is not marked changed, and this client has seen
            // none of them. The peers below are marked for the same reason.
            ctx.ros.mark_changed(net);
            ipc_set_network(&net, client);
        });
        ctx.ros.for_each_peer([&](peer& pr) {
            ctx.ros.mark_changed(pr);
            ipc_set_peer(&pr, client);
            ctx.ros.for_each_membership(pr, [&](member& m) { ipc_set_member(&m, client); });
        });
        ipc_batch_end();
        // A client that left the sync state while the roster was being sent gets no answer and is
        // not made ready.
        if (client->state != IPCS_sync)
            return;
    }
    secret_msg m(IPC_sync);
    // Only command-line clients get the engine's process id ahead of the settings, so the reader
    // must know which form it asked for.
    if (client->is_cli())
        msg_put_u32(m.b, static_cast<uint32_t>(os_process_id()));
    shared_config_write(m.b, cfg, &m.blanks);
    shared_state_write(m.b, st);
    ipc_client_ready(client);
    client->send(m.seal());
    // The lines without a receipt come after the answer, oldest first.
    client->start_lines();
}
