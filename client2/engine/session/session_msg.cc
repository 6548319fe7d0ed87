// Server messages: the frame around each message on the control
// connection, the queue of frames that the connection refused, the dispatch
// of received messages by type, and the messages that the engine core
// handles or sends itself.

#include "client2/engine/session/session_dispatch.h"

#include "client2/engine/session/server_session.h"
#include "client2/engine/session/session_probes.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/client_events.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/shared/cfg_secret.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/secret_record.h"
#include "client2/shared/server_msg_types.h"
#include "clisrv/pkt_protect.h"
#include "common/log.h"
#include "crypto/digest_hmac.h"
#include "crypto/digest_openssl.h"

#include <array>

namespace {

// The eight bytes are two 32-bit words. The first counts what follows it, so it is the payload
// size plus 4, and send() writes the second as zero.
constexpr size_t frame_header = 8;

// In which session states a message is taken.
enum class rule : uint8_t {
    any,
    step_open,      // in `state` with its step flag clear
    sync_or_later,  // STATE_sync and after
    disc,           // STATE_disc only
    online,         // STATE_online only
};

// A message is handled by a part of the session, by the roster (what the
// servers say about the networks) or by the peer transport: each entry
// calls its handler's operation.
using handler = void (*)(engine_ctx& ctx, parser& p);

// The member function is a template argument, so each instantiation is a plain function that fits
// `handler`. The object it works on is looked up from ctx at each call, which is why the table
// holds no pointers to parts of the session.
template <auto Fn>
void on_login(engine_ctx& ctx, parser& p)
{
    (ctx.ses.login().*Fn)(p);
}

template <auto Fn>
void on_probes(engine_ctx& ctx, parser& p)
{
    (ctx.ses.probes().*Fn)(p);
}

template <auto Fn>
void on_dispatch(engine_ctx& ctx, parser& p)
{
    (ctx.ses.dispatch().*Fn)(p);
}

template <auto Fn>
void on_networks(engine_ctx& ctx, parser& p)
{
    (ctx.ses.networks().*Fn)(p);
}

template <auto Fn>
void on_sockets(engine_ctx& ctx, parser& p)
{
    (ctx.ses.sockets().*Fn)(p);
}

template <auto Fn>
void on_links(engine_ctx& ctx, parser& p)
{
    (ctx.tun.servers().*Fn)(p);
}

template <auto Fn>
void on_p2p(engine_ctx& ctx, parser& p)
{
    (ctx.tun.p2p().*Fn)(p);
}

template <auto Fn>
void on_ros(engine_ctx& ctx, parser& p)
{
    (ctx.ros.*Fn)(p);
}

// A default entry has a null handler, and on_frame reports such a type as unknown.
struct route {
    handler fn = nullptr;
    rule when = rule::any;
    uint32_t state = 0; // for rule::step_open
};

using route_table = std::array<route, max_server_msg_type + 1>;

// The table is indexed by message type, and types not set here keep the null handler. `set` does
// not check its index, so a type added here must not exceed max_server_msg_type. The state
// argument matters for step_open alone; the other rules never read it.
route_table make_routes()
{
    route_table t{};
    auto set = [&t](uint8_t type, handler h, rule when = rule::any, uint32_t state = 0) {
        t[type] = route{h, when, state};
    };
    set(msg_helo, on_login<&session_login::on_msg_helo>, rule::step_open, STATE_helo);
    set(msg_auth, on_login<&session_login::on_msg_auth>, rule::step_open, STATE_auth);
    set(msg_enrl, on_login<&session_login::on_msg_enrl>, rule::step_open, STATE_enrl);
    set(msg_sync, on_login<&session_login::on_msg_sync>, rule::step_open, STATE_sync);
    set(msg_create, on_dispatch<&session_dispatch::on_result_reply>);
    set(msg_modify, on_dispatch<&session_dispatch::on_result_reply>);
    set(msg_join, on_dispatch<&session_dispatch::on_result_reply>);
    set(msg_netop, on_networks<&session_networks::on_msg_netop>);
    set(msg_error, on_dispatch<&session_dispatch::on_msg_error>);
    set(msg_net_info, on_ros<&roster::on_net_info>, rule::sync_or_later);
    set(msg_evicted, on_ros<&roster::on_evicted>);
    set(msg_set, on_dispatch<&session_dispatch::on_ignored_msg>);
    set(msg_sysmsg, on_dispatch<&session_dispatch::on_msg_sysmsg>);
    set(msg_disc, on_login<&session_login::on_msg_disc>, rule::disc);
    set(msg_udp_preq, on_probes<&session_probes::on_udp_preq>);
    set(msg_udp_ping, on_probes<&session_probes::on_udp_ping>);
    set(msg_t2_peer, on_links<&server_links::on_msg_t2_peer>);
    set(msg_t2_info, on_login<&session_login::on_msg_t2_info>);
    set(msg_t2_netw, on_ros<&roster::on_msg_t2_netw>, rule::sync_or_later);
    set(msg_secret, on_login<&session_login::on_msg_secret>);
    set(msg_t5_ereq, on_probes<&session_probes::on_t5_ereq>, rule::online);
    set(msg_t7_status, on_ros<&roster::on_msg_t7_status>);
    set(msg_via_server, on_dispatch<&session_dispatch::on_via_server_ack>);
    set(msg_via_server_in, on_p2p<&p2p_packets::on_via_server_msg>);
    set(msg_t13_tun, on_links<&server_links::on_msg_t13_tun>);
    set(msg_t15_peer, on_links<&server_links::on_msg_t15_peer>);
    set(msg_tcp_open, on_sockets<&session_sockets::on_msg_tcp_open>);
    set(msg_tcp_connect, on_sockets<&session_sockets::on_msg_tcp_connect>);
    set(msg_tcp_accept, on_sockets<&session_sockets::on_msg_tcp_accept>);
    set(msg_tcp_close, on_sockets<&session_sockets::on_msg_tcp_close>);
    set(msg_t15_ereq, on_sockets<&session_sockets::on_msg_t15_ereq>, rule::online);
    set(msg_t18_peer, on_links<&server_links::on_msg_t18_peer>);
    set(msg_srv_pkt, on_links<&server_links::on_server_link_packet>);
    set(msg_t20_pass, on_dispatch<&session_dispatch::on_msg_t20_pass>);
    set(msg_t20_pi, on_dispatch<&session_dispatch::on_msg_t20_pi>);
    set(msg_t21_cli_attach, on_dispatch<&session_dispatch::on_msg_t21_cli_attach>);
    set(msg_t21_cli_deploy, on_login<&session_login::on_msg_t21_cli_deploy>);
    set(msg_t21_set_guid, on_login<&session_login::on_msg_t21_set_guid>);
    set(msg_t21_set_hostname, on_login<&session_login::on_msg_t21_set_hostname>);
    set(msg_t23_sl_preq, on_probes<&session_probes::on_sl_preq>);
    set(msg_t23_msclient, on_ros<&roster::on_msg_t23_msclient>);
    set(msg_t24_drop_tun, on_links<&server_links::on_msg_t24_drop_tun>);
    set(69, on_dispatch<&session_dispatch::on_ignored_msg>); // has no name
    set(msg_mobile_vpn_ip, on_links<&server_links::on_mobile_vpn_ip_request>);
    set(msg_mobile_links, on_links<&server_links::on_mobile_links>);
    set(msg_mobile_pkt, on_links<&server_links::on_mobile_link_frame>);
    set(msg_transfer_net_ownship, on_networks<&session_networks::on_msg_t26_transfer_ownship>);
    set(75, on_dispatch<&session_dispatch::on_ignored_msg>); // has no name
    set(msg_t27_tun_stat, on_links<&server_links::on_msg_t27_tun_stat>);
    set(msg_nat_info, on_dispatch<&session_dispatch::on_msg_nat_info>);
    set(msg_vpn_filter, on_links<&server_links::on_vpn_filter>);
    set(msg_t29_cc_relay_bps, on_dispatch<&session_dispatch::on_msg_t29_cc_relay_bps>);
    return t;
}

const route_table& routes()
{
    // Built at the first call and shared by the later ones.
    static const route_table table = make_routes();
    return table;
}

// Decides from the session state whether a message reaches its handler. For example, msg_auth is
// taken in STATE_auth while step_done is false; a second one after the step is done is logged as
// wrong state and its body is never read.
bool state_allows(const route& r, const shared_state& st)
{
    switch (r.when) {
    case rule::any:
        return true;
    case rule::step_open:
        return st.state == r.state && !st.step_done;
    case rule::sync_or_later:
        // Relies on the numeric order of the STATE_ values: a state added after the
        // synchronisation needs a higher number than STATE_sync.
        return st.state >= STATE_sync;
    case rule::disc:
        return st.state == STATE_disc;
    case rule::online:
        return st.state == STATE_online;
    }
    return false;
}

// The default stands for msg_join, as the route table sends just these three types to
// on_result_reply.
const char* result_reply_name(uint32_t type)
{
    switch (type) {
    case msg_create:
        return "msg_create";
    case msg_modify:
        return "msg_modify";
    default:
        return "msg_join";
    }
}

// A refused frame to be written again, in a block with room for what the
// connection's protection appends.
bytes frame_copy(const bytes& frame)
{
    bytes copy;
    // Reserving before the append keeps the frame in one block, so that no outgrown block with a
    // password in it is left behind unwiped.
    copy.reserve(frame.size() + pkt_protect_room);
    copy.append(frame);
    return copy;
}

// The dispatch's record of the message being handled, put back however the
// handling ends.
class current_msg {
public:
    // The previous pointer is saved rather than assumed null, so a frame handled inside another
    // one gives the outer parser back when it ends.
    current_msg(parser*& slot, parser* p) : slot_(slot), saved_(slot) { slot_ = p; }
    ~current_msg() { slot_ = saved_; }
    current_msg(const current_msg&) = delete;
    current_msg& operator=(const current_msg&) = delete;

private:
    // A reference to the dispatch's own pointer: assigning to it changes cur_msg_ itself.
    parser*& slot_;
    parser* saved_;
};

} // namespace

session_dispatch::session_dispatch(engine_ctx& ctx) : ctx(ctx), cfg(ctx.cfg), st(ctx.st) {}

session_dispatch::~session_dispatch()
{
    connection_closed();
    // connection_closed() leaves the password of an unanswered change alone, so it is wiped
    // separately here.
    secret_wipe(pending_pass_);
}

void session_dispatch::connection_closed()
{
    // Frames of create, join and password requests carry passwords.
    for (bytes& frame : refused_writes_)
        secret_wipe(frame);
    // The wipe has to come first: clearing releases the blocks with their contents still in them.
    refused_writes_.clear();
    // A reply to a request sent on this connection can no longer come.
    pass_requests_ = 0;
}

// Writes the refused frames oldest first and stops at the first one refused again, which stays at
// the front for the next call. The connection is looked up anew on each round because a write can
// end it.
void session_dispatch::flush_held()
{
    while (ctx.ses.control_io() && !refused_writes_.empty()) {
        // A copy is written because the layers below change a frame in place; the queued one must
        // stay as it was in case this write is refused too.
        bytes frame = frame_copy(refused_writes_.front());
        bool sent = ctx.ses.control_io()->write(frame) > 0;
        secret_wipe(frame);
        // A failing write may have closed the connection and its queue.
        if (!sent || refused_writes_.empty())
            break;
        secret_wipe(refused_writes_.front());
        refused_writes_.pop_front();
    }
}

// Uses the same conditions under which send() would drop a message without a trace. The request
// methods ask first, so that no client is left waiting for a reply to something that never went
// out.
bool session_dispatch::possible() const
{
    if (st.state < STATE_conn || (st.state == STATE_conn && !st.step_done))
        return false;
    return ctx.ses.control_io() != nullptr;
}

// Frames the payload and writes it at once. Nothing is returned: with `queue` set a refused frame
// is kept for flush_held(), without it the frame is lost.
void session_dispatch::send(const bytes& payload, bool queue)
{
    if (st.state < STATE_conn || (st.state == STATE_conn && !st.step_done))
        return;
    if (!ASSERT(ctx.ses.control_io()))
        return;
    // The frame's block has room for what the connection's protection
    // appends, so that the frame stays where it is (it may carry a
    // password).
    bytes frame;
    frame.reserve(frame_header + payload.size() + pkt_protect_room);
    // The 4 covers the zero word that comes next. A 20-byte payload gives 24, then 0, then the
    // payload: 28 bytes in all.
    msg_put_u32(frame, static_cast<uint32_t>(payload.size() + 4));
    msg_put_u32(frame, 0);
    frame.append(payload);
    // The layers below protect and obfuscate the frame in place; a refused
    // frame goes out again later as it was before they touched it.
    bytes copy;
    if (queue)
        copy = frame;
    bool sent = ctx.ses.control_io()->write(frame) > 0;
    // Frames of create, join and password requests carry passwords.
    secret_wipe(frame);
    // The state is read again after the write, since a failing write may have ended the
    // connection. A frame for a connection that is gone is wiped instead of queued.
    if (!sent && queue && st.state >= STATE_conn)
        refused_writes_.push_back(std::move(copy));
    else
        secret_wipe(copy);
}

// Takes one whole frame, header included, finds the route for its type, checks the state and calls
// the handler. An unknown type or a wrong state is just logged and the session goes on; a message
// that does not parse fails the session.
void session_dispatch::on_frame(bytes& frame)
{
    if (!ctx.ses.control_io()) {
        ASSERT(!"0");
        ctx.ses.fail_session(ESRC_no_connection, 0, 3, true);
        return;
    }
    parser p(frame);
    // Declared after the parser and so destroyed before it: cur_msg_ never points at a parser that
    // is gone.
    current_msg hold(cur_msg_, &p);
    // Logged as the type when the frame is too short to hold one.
    uint32_t type = 255;
    bool batch = false;
    try {
        // The shortest frame taken is 9 bytes, the header and the type. A shorter one goes the
        // same way as a body that does not parse.
        if (frame.size() < frame_header + 1)
            throw parser::err();
        p.take(frame_header);
        type = msg_get_u8(p);
        // Packet-carrying messages skip the client batch. The choice is remembered so that the end
        // call below matches the begin call, also after a malformed message; a frame too short to
        // have a type opens no batch and closes none.
        batch = type != msg_srv_pkt && type != msg_mobile_pkt;
        if (batch)
            ctx.clients.ipc_batch_begin();
        // Set before the handler runs, because on_result_reply learns from it which request is
        // being answered.
        st.last_server_msg = type;
        // The type byte can be as high as 255, so it is checked against the table's size before it
        // is used as an index.
        const route* r = type <= max_server_msg_type ? &routes()[type] : nullptr;
        if (!r || !r->fn)
            log_printf("ses: >> unknown message, %d\n", type);
        else if (!state_allows(*r, st))
            log_printf("ses: >> message %d, wrong state\n", type);
        else
            r->fn(ctx, p);
    } catch (const parser::err&) {
        log_printf("ses: >> malformed message, %d\n", type);
        // Parse errors thrown by a handler end here as well. What the handler changed before the
        // throw stays changed.
        ctx.ses.fail_session(ESRC_malformed_msg, 0, 6, false);
    }
    if (batch)
        ctx.clients.ipc_batch_end();
}

// Having a route is what keeps these types from being logged as unknown.
void session_dispatch::on_ignored_msg(parser&) {}

// Serves three message types with the same one-byte body. The end of the message is checked before
// anything is stored, so a reply with extra bytes completes no request.
void session_dispatch::on_result_reply(parser& p)
{
    uint8_t rc = msg_get_u8(p);
    p.expect_end();
    log_printf("ses: >> %s, rc %d\n", result_reply_name(st.last_server_msg), rc);
    st.server_code = rc;
    ctx.ses.pending().reply(static_cast<uint8_t>(st.last_server_msg), rc);
}

void session_dispatch::on_msg_error(parser& p)
{
    // Bytes after the code are the redirect's address when the code says
    // so, otherwise ignored.
    uint8_t code = msg_get_u8(p);
    st.server_code = code;
    log_printf("ses: >> msg_error, %d\n", code);
    ctx.ses.fail_session(ESRC_server_error, code, 4, false);
}

// The result is logged and nothing waits for it.
void session_dispatch::on_via_server_ack(parser& p)
{
    uint8_t rc = msg_get_u8(p);
    p.expect_end();
    log_printf("ses: via-server ack, rc %d\n", rc);
}

void session_dispatch::on_msg_t20_pass(parser& p)
{
    uint8_t rc = msg_get_u8(p);
    p.expect_end();
    log_printf("ses: >> msg_t20_pass, rc %d\n", rc);
    // Without this check a stray reply with rc 1 would replace the login password with whatever
    // pending_pass_ holds. The count goes back to zero when the connection closes.
    if (pass_requests_ == 0) {
        log_printf("ses: msg_t20_pass reply without a request, dropped\n");
        return;
    }
    pass_requests_--;
    st.server_code = rc;
    ctx.ses.pending().reply(msg_t20_pass, rc);
    // Any code but 1 leaves the login password as it was; the client has been told already.
    if (rc != 1)
        return;
    // Wiped before the assignment, which may move the string to another block and leave the old
    // password in the one it gives up.
    secret_wipe(cfg.login_pass);
    cfg.login_pass = pending_pass_;
    ctx.ses.login().password_proven();
    secret_wipe(pending_pass_);
    pending_pass_.clear();
    // The cast makes bit 31 the sign: bits of 0x80000001 are negative, so save_pass is left alone.
    // It is switched on only when that bit and 0x10 of bits2 are both clear, and never switched
    // off here.
    if (static_cast<int32_t>(st.bits) >= 0 && !(st.bits2 & 0x10))
        cfg.save_pass = true;
    cfg.create_id();
    cfg.save();
    ctx.clients.ipc_set_config();
    // The servers take the new password at once; a start that reads the
    // old one from the identity file would be refused. Tried again as the
    // enrolment's account is (session_login.cc).
    if (cfg.id_to_write) {
        log_printf("ses: the new login password is not saved yet, written as soon as the folder takes it\n");
        st.status |= STATUS_login_pass_unsaved;
        ctx.clients.ipc_set_state();
    }
}

void session_dispatch::on_msg_t20_pi(parser& p)
{
    uint32_t v = msg_get_u32(p);
    p.expect_end();
    // Stored before the reply below, so that the value is in place when the request is completed.
    // The message has no result code; its arrival counts as success, reported as 1.
    ctx.ses.pending().set_pi_value(v);
    log_printf("ses: >> msg_t20_pi, %lu\n", static_cast<unsigned long>(v));
    st.server_code = 1;
    ctx.ses.pending().reply(msg_t20_pi, 1);
}

void session_dispatch::on_msg_t21_cli_attach(parser& p)
{
    // Cleared before the result is read, so it is gone whether the servers accept the request,
    // refuse it or send a malformed reply.
    cfg.attach_account.clear();
    ctx.clients.ipc_set_config();
    uint8_t rc = msg_get_u8(p);
    p.expect_end();
    log_printf("ses: >> msg_t21_cli_attach, rc %d\n", rc);
    st.server_code = rc;
    ctx.ses.pending().reply(msg_t21_cli_attach, rc);
    if (rc != 1)
        return;
    // The reply does not name the account, so the one kept by send_cli_attach is used. After a
    // request with an empty account this empties st.email.
    st.email = pending_attach_;
    st.account_flag = false;
    pending_attach_.clear();
    ctx.clients.ipc_set_state();
}

void session_dispatch::on_msg_nat_info(parser& p)
{
    // The loop fixes the order of the reads; as arguments of one call they could be evaluated in
    // any order. Bytes after the fifth are ignored, fewer than five make the message malformed.
    uint8_t v[5];
    for (uint8_t& b : v)
        b = msg_get_u8(p);
    log_printf("nat: drc: %d, nat_udp: %d, nat_udp_type: %d, nat_step: %d, nat_tcp: %d\n", v[0], v[1], v[2], v[3],
        v[4]);
}

// The new rates go to the server links at once and into the saved state.
void session_dispatch::on_msg_t29_cc_relay_bps(parser& p)
{
    uint32_t low = msg_get_u32(p);
    uint32_t high = msg_get_u32(p);
    p.expect_end();
    log_printf("ses: >> on_msg_t29_cc_relay_bps [%d], [%d]\n", low, high);
    st.relay_rate_low = low;
    st.relay_rate_high = high;
    ctx.tun.servers().set_relay_rates(low, high);
    st.save();
}

// Sends the new password with its HMAC-SHA1 under `key`. IPCR_ok means that the request was handed
// to send(), not that the password changed: on_msg_t20_pass puts it in force when the servers
// answer 1. When offline, nothing is registered and the password held for an earlier request is
// untouched.
uint8_t session_dispatch::send_t20_pass(ipc_peer* client, const std::string& pass, const std::string& key)
{
    if (!possible())
        return IPCR_offline;
    digest_alg_hmac hmac(&alg_sha1, key.data(), key.size(), alg_sha1.hlen);
    auto mac_ctx = hmac.create();
    mac_ctx->update(pass.data(), pass.size());
    bytes mac;
    digest_final_string(*mac_ctx, mac);
    secret_msg m(msg_t20_pass);
    m.put_secret(pass);
    msg_put_string(m.b, mac);
    ctx.ses.pending().push(client, IPC_set_pass);
    log_printf("ses: << msg_t20_pass\n");
    // Counted before sending: a write that fails closes the connection and
    // forgets its requests.
    pass_requests_++;
    send(m.seal(), true);
    secret_wipe(pending_pass_);
    pending_pass_ = pass;
    return IPCR_ok;
}

// The account bits decide which request is allowed. With 0x80 set, none is (166). With 0x100 set,
// only an empty account passes, and a name gives 165. With neither, a name is needed and an empty
// one gives 164. These checks come before the connection's, so a client gets these codes even when
// offline.
uint8_t session_dispatch::send_cli_attach(ipc_peer* client, const std::string& account, uint8_t flag)
{
    if (st.bits2 & 0x80)
        return 166;
    bool pending = st.bits2 & 0x100;
    if (pending && !account.empty())
        return 165;
    if (!pending && account.empty())
        return 164;
    if (!possible())
        return IPCR_offline;
    bytes m;
    msg_put_u8(m, msg_t21_cli_attach);
    msg_put_string(m, account);
    // An empty account goes out without the flag byte, so the message ends after the empty string.
    if (!account.empty())
        msg_put_u8(m, flag);
    // Without a client nobody waits for the answer, but the request is sent and its reply is still
    // applied to the state.
    if (client)
        ctx.ses.pending().push(client, IPC_cli_attach);
    log_printf("ses: << msg_t21_cli_attach('%s', %d)\n", account.c_str(), flag);
    send(m, true);
    pending_attach_ = account;
    cfg.attach_account.clear();
    return IPCR_ok;
}
