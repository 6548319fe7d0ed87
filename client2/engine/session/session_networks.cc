// The server session's network operations that the user-interface
// requests call: going online and offline, leaving and deleting a network
// (msg_netop), and changing its password, bits, members and join requests
// (msg_modify), with the refusals given without asking the servers; and the
// replies to msg_netop and to the ownership transfer, which answer the
// oldest waiting client themselves.
//
// The servers answer in the order the engine asks, so every message sent
// here puts its client (or an empty entry for the engine's own request) on
// the waiting list just before it goes out.

#include "client2/engine/session/session_networks.h"

#include "client2/engine/engine_core.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/session/server_session.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/host_services.h"
#include "client2/shared/secret_record.h"
#include "common/log.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/server_msg_types.h"

namespace {

constexpr uint8_t op_online = 1;
constexpr uint8_t op_offline = 2;

// Sub-codes of msg_modify and the list operations of the last two.
constexpr uint8_t modify_evict = 131;
constexpr uint8_t modify_bits = 133;
constexpr uint8_t modify_pass = 138;
constexpr uint8_t modify_jreq = 141;
constexpr uint8_t list_del = 0x20;

// Answers given without asking the servers.
constexpr uint8_t netop_no_network = 18;
constexpr uint8_t netop_no_gateway = 161;
constexpr uint8_t modify_no_network = 16;
constexpr uint8_t modify_denied = 253;

bytes modify_head(const std::string& net_id, uint8_t sub_code)
{
    bytes m;
    msg_put_u8(m, msg_modify);
    msg_put_string(m, net_id);
    msg_put_u8(m, sub_code);
    return m;
}

// A change of one member list (the members, the join requests): the
// operation and a list of one id.
bytes modify_list(const std::string& net_id, uint8_t sub_code, uint8_t op, const std::string& id)
{
    bytes m = modify_head(net_id, sub_code);
    msg_put_u8(m, op);
    put_len(m, 1);
    msg_put_string(m, id);
    return m;
}

// Answers 16 or 253 itself; otherwise puts the client on the waiting list
// (or answers 255 while no message can go out). True when the change may
// be sent.
bool modify_allowed(engine_ctx& ctx, ipc_peer* client, const std::string& net_id, uint32_t perm_bit)
{
    network* n = ctx.ros.find_network(net_id);
    if (!n) {
        ctx.ses.pending().reply_modify(client, modify_no_network);
        return false;
    }
    if (!(n->rec.perm & perm_bit)) {
        ctx.ses.pending().reply_modify(client, modify_denied);
        return false;
    }
    return ctx.ses.pending().push_or_refuse(client, IPC_fn_modify);
}

} // namespace

void session_networks::send_msg_netop(ipc_peer* client, const std::string& net_id, uint8_t op, uint8_t roaming)
{
    network* n = ctx.ros.find_network(net_id);
    if (!n) {
        if (client)
            ctx.ses.pending().reply_network_op(client, netop_no_network);
        else
            log_assert_failed("n", __FILE__, __LINE__);
        return;
    }
    const bool spoke = (n->rec.bits & NBIT_roaming) && (n->rec.mshp & MBIT_spoke);
    if (op == op_online && (n->rec.bits & NBIT_roaming) && !(n->rec.mshp & MBIT_spoke)
        && !ctx.host.host_may_be_gateway(ctx.core.cloud_policy())) {
        if (client)
            ctx.ses.pending().reply_network_op(client, netop_no_gateway);
        return;
    }
    if (roaming && (op == op_online || op == op_offline)) {
        // A spoke follows its gateway: the wish is kept, and the servers
        // are asked only when the gateway (the first member) is online.
        if (!spoke) {
            log_assert_failed("(n->bits & NBIT_roaming) && (n->mshp & MBIT_spoke)", __FILE__, __LINE__);
            return;
        }
        net_state& ns = ctx.st.net_states[net_id];
        bool was_online = ns.online;
        if (ns.online != (op == op_online)) {
            ns.online = op == op_online;
            ctx.st.save();
        }
        if (op != op_online || was_online || !ctx.ros.gateway_online(*n))
            return;
    }
    if (!ctx.ses.pending().push_or_refuse(client, IPC_network_op))
        return;
    if (op == op_online || op == op_offline) {
        ctx.ros.note_online_request(*n, op == op_online);
        ctx.st.net_states[net_id].wanted = op == op_online;
        ctx.st.save();
        if (op == op_online)
            online_requests_++;
    }
    bytes m;
    msg_put_u8(m, msg_netop);
    msg_put_string(m, net_id);
    msg_put_u8(m, op);
    log_printf("ses: << msg_netop %d, [%s]\n", op, net_id.c_str());
    ctx.ses.send_server_msg(m, true);
}

void session_networks::on_msg_netop(parser& p)
{
    uint8_t op = msg_get_u8(p);
    uint8_t rc = msg_get_u8(p);
    p.expect_end();
    if (op == op_online && online_requests_ > 0 && --online_requests_ == 0)
        ctx.ros.clear_online_pending();
    log_printf("ses: >> msg_netop %d, rc %d\n", op, rc);
    ctx.st.server_code = rc;
    if (!ctx.ses.pending().empty())
        ctx.ses.pending().reply(msg_netop, rc);
}

void session_networks::on_msg_t26_transfer_ownship(parser& p)
{
    std::string net_id = msg_get_string(p);
    uint8_t rc = msg_get_u8(p);
    p.expect_end();
    log_printf("ses: >> msg_t26_transfer_ownship, [%s] rc %d\n", net_id.c_str(), rc);
    ctx.st.server_code = rc;
    ctx.ses.pending().reply(msg_transfer_net_ownship, rc);
}

void session_networks::send_modify_pass(ipc_peer* client, const std::string& net_id, const std::string& pass)
{
    if (!modify_allowed(ctx, client, net_id, PERM_set_pass))
        return;
    secret_msg m;
    m.b = modify_head(net_id, modify_pass);
    m.put_secret(pass);
    log_printf("ses: << msg_modify [%s], pass\n", net_id.c_str());
    ctx.ses.send_server_msg(m.seal(), true);
}

void session_networks::send_modify_bits(ipc_peer* client, const std::string& net_id, uint32_t bits)
{
    if (!modify_allowed(ctx, client, net_id, PERM_set_bits))
        return;
    bytes m = modify_head(net_id, modify_bits);
    msg_put_u32(m, bits);
    log_printf("ses: << msg_modify [%s], bits %08x\n", net_id.c_str(), bits);
    ctx.ses.send_server_msg(m, true);
}

void session_networks::send_modify_evict(ipc_peer* client, const std::string& net_id, const std::string& member_id)
{
    // The servers know the members and the rights better than this engine.
    if (!ctx.ses.pending().push_or_refuse(client, IPC_fn_modify))
        return;
    log_printf("ses: << msg_modify [%s], evict [%s]\n", net_id.c_str(), member_id.c_str());
    ctx.ses.send_server_msg(modify_list(net_id, modify_evict, list_del, member_id), true);
}

void session_networks::send_modify_jreq(ipc_peer* client, const std::string& net_id, const std::string& requester,
                              uint8_t approve)
{
    if (!ctx.ses.pending().push_or_refuse(client, IPC_fn_modify))
        return;
    log_printf("ses: << msg_modify [%s], %s [%s]\n", net_id.c_str(), approve ? "approve" : "reject",
               requester.c_str());
    ctx.ses.send_server_msg(modify_list(net_id, modify_jreq, list_del + (approve ? 1 : 0), requester), true);
}

// The request for a network's information; the reply updates the network's
// notice. Dropped by the sender while there is no control connection.
void session_networks::send_msg_t2_netw(const std::string& net_id, uint8_t code)
{
    bytes m;
    msg_put_u8(m, msg_t2_netw);
    msg_put_string(m, net_id);
    msg_put_u8(m, code);
    log_printf("ses: << msg_t2_netw[%s] (%d)\n", net_id.c_str(), code);
    ctx.ses.send_server_msg(m, true);
}

void session_networks::try_online_networks()
{
    log_printf("ses: try online for networks\n");
    ctx.ros.for_each_network([&](network& net) {
        log_printf("ses: network: try_onl: [%d], online: [%d], dirty: [%d], stale: [%d], online_pending: [%d]\n",
            net.rec.try_online, net.rec.online, net.dirty, net.stale, net.online_pending);
        if (net.rec.try_online && !net.rec.online && !net.online_pending)
            send_msg_netop(nullptr, net.rec.id, 1, 0);
    });
}
