// Network requests: creating, joining and operating on networks and
// administering them. None changes a network by itself: each reads its
// fields, has a server message sent, and its client waits for the servers'
// reply on the waiting list; only a request refused before anything is sent
// is answered at once. What changes reaches every user interface later as
// the events of the servers' messages.
//
// The network passwords of create_net, join_net and set_net_pass go only
// into the server message; the copies read here are wiped after it. One
// longer than the clients take (net_password_max) is refused here, before
// anything is queued or sent: the servers would take it, and the network
// would have a password that neither the window nor the command line lets
// the user type.

#include "client2/engine/ipc/ipc_hub.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/ipc/ipc_handlers.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/session/server_session.h"
#include "client2/shared/cfg_secret.h"
#include "client2/shared/password_limits.h"
#include "client2/shared/secret_record.h"
#include "client2/shared/server_msg_types.h"
#include "common/log.h"

namespace {

// A request string that holds a password; wiped when the handler returns.
struct secret_text {
    std::string s;
    ~secret_text() { secret_wipe(s); }
};

// Queues the client and sends message `name` about `about`, or answers
// [answer][255][0] when no message can go out now.
void send_waiting(engine_ctx& ctx, ipc_peer* client, uint8_t answer, const bytes& m, const char* name,
                  const std::string& about)
{
    if (ctx.ses.pending().push_or_refuse(client, answer)) {
        log_printf("ses: << %s, [%s]\n", name, about.c_str());
        ctx.ses.send_server_msg(m, true);
    }
}

// True, with the answer [answer][4][0] (the form of every network result,
// which the clients word) and a log line that names the request and the
// limit but not the password, when `pass` is over the limit.
bool net_password_refused(ipc_peer* client, const std::string& pass, uint8_t answer, const char* request)
{
    if (pass.size() <= net_password_max)
        return false;
    log_printf("ipc: %s: the network password is longer than %zu bytes, the most a client takes, refused\n",
               request, net_password_max);
    bytes m;
    msg_put_u8(m, answer);
    msg_put_u8(m, IPCR_bad_param);
    msg_put_u32(m, 0);
    client->send(m);
    return true;
}

void on_create_net(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string name = msg_get_string(p);
    secret_text pass;
    pass.s = msg_get_string(p);
    p.expect_end();
    if (net_password_refused(client, pass.s, IPC_create_net, "create_net"))
        return;
    secret_msg m(msg_create);
    msg_put_string(m.b, name);
    msg_put_u8(m.b, 0);
    msg_put_u8(m.b, 0);
    m.put_secret(pass.s);
    msg_put_u8(m.b, 0);
    send_waiting(ctx, client, IPC_create_net, m.seal(), "msg_create", name);
}

void on_join_net(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string name = msg_get_string(p);
    secret_text pass;
    pass.s = msg_get_string(p);
    bool flag = msg_get_u8(p) != 0;
    p.expect_end();
    if (net_password_refused(client, pass.s, IPC_join_net, "join_net"))
        return;
    secret_msg m(msg_join);
    msg_put_string(m.b, name);
    m.put_secret(pass.s);
    msg_put_u8(m.b, flag ? 1 : 0);
    send_waiting(ctx, client, IPC_join_net, m.seal(), "msg_join", name);
}

void on_network_op(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string net_id = msg_get_string(p);
    uint8_t op = msg_get_u8(p);
    bool roaming = msg_get_u8(p) != 0;
    p.expect_end();
    ctx.ses.networks().send_msg_netop(client, net_id, op, roaming ? 1 : 0);
}

void on_set_net_pass(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string net_id = msg_get_string(p);
    secret_text pass;
    pass.s = msg_get_string(p);
    p.expect_end();
    if (net_password_refused(client, pass.s, IPC_fn_modify, "set_net_pass"))
        return;
    ctx.ses.networks().send_modify_pass(client, net_id, pass.s);
}

void on_set_net_bits(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string net_id = msg_get_string(p);
    uint32_t bits = msg_get_u32(p);
    msg_get_u32(p); // sent by every client, used by none
    p.expect_end();
    ctx.ses.networks().send_modify_bits(client, net_id, bits);
}

void on_del_member(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string net_id = msg_get_string(p);
    std::string member_id = msg_get_string(p);
    p.expect_end();
    ctx.ses.networks().send_modify_evict(client, net_id, member_id);
}

void on_del_jreq(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string net_id = msg_get_string(p);
    std::string requester = msg_get_string(p);
    bool approve = msg_get_u8(p) != 0;
    p.expect_end();
    ctx.ses.networks().send_modify_jreq(client, net_id, requester, approve ? 1 : 0);
}

void on_transfer_nw_ownship(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string net_id = msg_get_string(p);
    p.expect_end();
    bytes m;
    msg_put_u8(m, msg_transfer_net_ownship);
    msg_put_string(m, net_id);
    send_waiting(ctx, client, IPC_transfer_nw_ownship, m, "msg_transfer_net_ownship", net_id);
}

} // namespace

void ipc_register_network(ipc_table& t)
{
    t.by_type[IPC_create_net] = on_create_net;
    t.by_type[IPC_join_net] = on_join_net;
    t.by_type[IPC_network_op] = on_network_op;
    t.by_type[IPC_set_net_pass] = on_set_net_pass;
    t.by_type[IPC_set_net_bits] = on_set_net_bits;
    t.by_type[IPC_del_member] = on_del_member;
    t.by_type[IPC_del_jreq] = on_del_jreq;
    t.by_type[IPC_transfer_nw_ownship] = on_transfer_nw_ownship;
}
