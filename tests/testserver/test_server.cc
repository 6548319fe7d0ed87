/*
 * Turns accepted sockets into logged-in sessions and answers what arrives on them. A listener
 * hands each new socket to accept, which stacks the pipes and keeps a ts_conn; a message then
 * comes in through on_message, is recorded and goes to answer, where a script rule comes first,
 * then the via-server store, the broker, the networks and last the login. Sessions are keyed by
 * connection id, and end_session undoes what a login set up in the login table, the networks and
 * the broker. Closed connections stay in conns_ until the next accept, so code that walks the list
 * has to expect them.
 */
#include "testserver/test_server.h"

#include "common/log.h"
#include "platform/socket.h"
#include "stack/io_buf_pipe.h"
#include "stack/io_dgm_pipe.h"
#include "stack/io_obf_pipe.h"
#include "stack/io_tcp_pipe.h"
#include "testserver/ts_tls_pipe.h"
#include "client2/shared/server_msg_types.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

namespace {

// frame_max goes to the framing pipe and backlog_max to the buffering pipe of every connection;
// the backlog has room for eight of the largest frames.
constexpr uint32_t frame_max = 512 * 1024;
constexpr uint32_t backlog_max = 4 * 1024 * 1024;
// Follows the msg_error type byte; after it come the address (u32) and the port (u16) of the
// redirect listener.
constexpr uint8_t server_code_redirect = 4;

} // namespace

ts_listener::ts_listener(test_control_server& server, ts_kind kind, evl& loop)
    : evl_cb(loop), kind(kind), server_(server)
{
}

ts_listener::~ts_listener()
{
    // listen stores the descriptor here only after every step succeeded and closes it itself
    // otherwise, so a listener that failed has nothing to release.
    if (reg_.sock < 0)
        return;
    // The loop must let go of the descriptor before it is closed, because the system may give the
    // same number to the next socket.
    loop().sock_unwatch(reg_);
    sk_close(reg_.sock);
}

bool ts_listener::listen(uint32_t address, uint16_t port)
{
    int fd = -1;
    uint32_t ip = 0;
    // Each step runs only while err is 0, so one check below covers all four. sk_getsockname comes
    // last because port 0 gets its real number only when the socket is bound.
    int err = sk_tcp_create(fd);
    if (!err)
        err = sk_bind(fd, address, port);
    if (!err)
        err = sk_listen(fd, 64);
    if (!err)
        err = sk_getsockname(fd, ip, port_);
    if (err) {
        log_printf("tsv: cannot listen on port %u for %s: %d\n", port, ts_kind_name(kind), err);
        if (fd >= 0)
            sk_close(fd);
        return false;
    }
    reg_.sock = fd;
    reg_.interest = EVL_read;
    loop().sock_watch(reg_);
    return true;
}

void ts_listener::on_event(evl_sock& reg, uint32_t)
{
    // One event may stand for several waiting connections, so this accepts until sk_accept reports
    // that there is none.
    for (;;) {
        int fd = -1;
        if (sk_accept(reg.sock, fd) != 0)
            return;
        server_.accept(kind, fd);
    }
}

test_control_server::test_control_server(const ts_options& options, ts_script s, evl& loop)
    : script(std::move(s)), login(options.server_key), broker(*this, loop), probes(*this, options.address, loop),
      options_(options), loop_(loop)
{
}

test_control_server::~test_control_server()
{
    // Connections close while login, networks and broker still exist. conns_ is declared after
    // them and so is destroyed before them as well.
    stop();
    if (tls_ctx_)
        SSL_CTX_free(tls_ctx_);
}

bool test_control_server::start()
{
    // A listener enters listeners_ only once it is open, which is why port() can take a missing
    // entry to mean 0. When a later step of start fails, the listeners opened before it stay until
    // stop or the destructor.
    auto add = [this](ts_kind kind, uint16_t port) {
        auto l = std::make_unique<ts_listener>(*this, kind, loop_);
        if (!l->listen(options_.address, port))
            return false;
        log_printf("tsv: %s port %u\n", ts_kind_name(kind), l->port());
        listeners_.push_back(std::move(l));
        return true;
    };
    if (!add(ts_kind::native, options_.native_port))
        return false;
    if (options_.redirect && !add(ts_kind::redirect, options_.redirect_port))
        return false;
    if (options_.tls) {
        // The context has to exist before the TLS listener does, since accept passes it to each
        // TLS pipe.
        tls_ctx_ = ts_tls_context(options_.cert_file, options_.key_file);
        if (!tls_ctx_ || !add(ts_kind::tls, options_.tls_port))
            return false;
    }
    if (!broker.start(options_.address)) {
        log_printf("tsv: cannot open the relays\n");
        return false;
    }
    log_printf("tsv: relays udp %u tcp %u\n", broker.udp_relay_port(), broker.tcp_relay_port());
    return true;
}

uint16_t test_control_server::port(ts_kind kind) const
{
    for (const auto& l : listeners_)
        if (l->kind == kind)
            return l->port();
    return 0;
}

void test_control_server::accept(ts_kind kind, int fd)
{
    // Connections that ended go here, never inside their own callbacks.
    std::erase_if(conns_, [this](const std::unique_ptr<ts_conn>& c) {
        if (c->open())
            return false;
        login.forget(c->id);
        return true;
    });

    io_pipe* lower = buf_pipe_create(tcp_pipe_create(fd, loop_), backlog_max);
    if (kind == ts_kind::tls)
        lower = new ts_tls_pipe(lower, tls_ctx_);
    else
        lower = obf_pipe_create(lower, options_.obf);
    // Ids count up from 1. The login table, via.synced and kept_ refer to a connection by this id
    // and not by pointer, so an entry may outlast its connection without harm.
    uint32_t id = next_id_++;
    log_printf("tsv: [%u %s] connected\n", id, ts_kind_name(kind));
    sockaddr_in peer{};
    socklen_t peer_len = sizeof peer;
    // The address is kept in host order because the broker passes it on as the client's endpoint
    // for direct links. If the call fails, remote_ip keeps its initial value.
    const bool named = getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0;
    conns_.push_back(std::make_unique<ts_conn>(*this, id, kind, dgm_pipe_create(lower, frame_max, true), loop_,
                                               options_.keepalive_limit_ms));
    if (named)
        conns_.back()->remote_ip = ntohl(peer.sin_addr.s_addr);
}

void test_control_server::on_message(ts_conn& conn, const ts_received& msg)
{
    // Recorded before it is answered, so on_received and the tests find it here even when a rule
    // keeps it unanswered.
    received.push_back(msg);
    answer(conn, msg, true);
    if (on_received)
        on_received(conn, msg);
}

void test_control_server::answer_kept()
{
    std::vector<std::pair<uint32_t, ts_received>> now;
    // Emptying kept_ first means each message gets one attempt: one whose connection has closed
    // matches nothing below and is gone.
    now.swap(kept_);
    for (const auto& [id, msg] : now)
        for (const auto& c : conns_)
            if (c->id == id && c->open()) {
                answer(*c, msg, false);
                break;
            }
}

void test_control_server::answer(ts_conn& conn, const ts_received& msg, bool by_script)
{
    // Compared with the state after the answer, so that only the message that logs the client in
    // ends its other sessions, not each later one.
    const bool was_logged_in = !login.account_of(conn.id).empty();
    if (!msg.payload.empty()) {
        // The rule is matched on the fields without the type byte. A message from answer_kept
        // skips the script, or the rule that kept it could keep it again.
        const ts_rule* r = by_script ? script.take(msg.type(), msg.payload.substr(1)) : nullptr;
        if (r && r->keep) {
            kept_.emplace_back(conn.id, msg);
            // Leaves before the session steps below as well: a kept logout ends nothing until
            // answer_kept brings it back.
            return;
        }
        if (r) {
            ts_rule rule = *r; // the script may change while the replies go out
            for (const bytes& reply : rule.replies)
                conn.send(reply);
            if (rule.redirect) {
                bytes m;
                msg_put_u8(m, msg_error);
                msg_put_u8(m, server_code_redirect);
                msg_put_u32(m, options_.address);
                msg_put_u16(m, port(ts_kind::redirect));
                conn.send(m);
            }
            if (rule.close)
                conn.close();
        } else if (msg.type() == msg_via_server && !login.account_of(conn.id).empty()) {
            conn.send(via.on_msg(login.account_of(conn.id), msg.payload, loop_.now_sec()));
        } else if (script.login_replies) {
            // Empty before the login, and then only login.handle can answer. For a sync of a
            // logged-in client, out holds the network descriptions, the broker declines the type,
            // networks.handle is skipped, and the last branch sends the descriptions ahead of the
            // login's sync reply.
            const std::string client = login.account_of(conn.id);
            std::vector<ts_delivery> out;
            if (!client.empty() && msg.type() == msg_sync)
                networks.describe_all(client, out);
            if (!client.empty() && broker.handle(conn, client, msg.payload)) {
            } else if (!client.empty() && msg.type() != msg_sync && networks.handle(client, msg.payload, out)) {
                deliver_net(out);
            } else {
                deliver(out);
                login.handle(conn, msg);
            }
        }
    }
    const std::string account = login.account_of(conn.id);
    if (!was_logged_in && !account.empty()) {
        // A new login is a new session: one the client still has on another
        // connection ends first (a client that died may not have closed it).
        for (const auto& c : conns_)
            if (c.get() != &conn && c->open() && login.account_of(c->id) == account)
                c->close();
    }
    // Runs after the answer, so the reply to the logout still went out under the old session.
    if (msg.type() == msg_logout && conn.open())
        end_session(conn, "logout");
    // Marked only after the sync was answered; forward_via passes over a connection that is not in
    // this set, so stored packets cannot overtake the sync reply.
    if (msg.type() == msg_sync && !login.account_of(conn.id).empty())
        via.synced.insert(conn.id);
    forward_via();
}

void test_control_server::forward_via()
{
    if (!via.waiting())
        return;
    for (const auto& c : conns_) {
        const std::string to = login.account_of(c->id);
        if (c->open() && !to.empty() && via.synced.count(c->id))
            for (const bytes& m : via.take_for(to, loop_.now_sec()))
                c->send(m);
    }
}

void test_control_server::on_conn_ended(ts_conn& conn) { end_session(conn, "connection ended"); }

void test_control_server::end_session(ts_conn& conn, const char* why)
{
    // Read before login.forget, which drops the link from id to client. When the connection closes
    // after a logout, this comes out empty and the session is not ended twice.
    const std::string client = login.account_of(conn.id);
    login.forget(conn.id);
    via.synced.erase(conn.id);
    if (client.empty())
        return;
    log_printf("tsv: [%u] session of [%s] ended: %s\n", conn.id, client.c_str(), why);
    std::vector<ts_delivery> out;
    networks.drop_client(client, out);
    broker.forget(client);
    // What is addressed to the client itself (its networks' status) has no
    // session to go to; a new one of the same client learns its standing
    // from its own synchronisation.
    std::erase_if(out, [&client](const ts_delivery& d) { return d.to == client; });
    deliver(out);
}

void test_control_server::deliver_net(const std::vector<ts_delivery>& out)
{
    // The members learn of the change before the broker sends link data that depends on it.
    deliver(out);
    for (const std::string& client : networks.take_came_online())
        broker.on_online(client);
}

void test_control_server::deliver(const std::vector<ts_delivery>& out)
{
    // A message for a client without an open connection is dropped here; what must wait for its
    // receiver belongs in via.
    for (const ts_delivery& d : out)
        for (const auto& c : conns_)
            if (c->open() && login.account_of(c->id) == d.to)
                c->send(d.payload);
}

void test_control_server::send_all(const bytes& payload)
{
    for (const auto& c : conns_)
        c->send(payload);
}

void test_control_server::close_all()
{
    for (const auto& c : conns_)
        c->close();
}

void test_control_server::stop()
{
    // Destroying the listeners unwatches and closes their sockets. The broker's relay sockets are
    // not touched and last until the server is destroyed.
    close_all();
    listeners_.clear();
}

size_t test_control_server::open_connections() const
{
    // conns_.size() would also count the closed connections that accept has not removed yet.
    size_t n = 0;
    for (const auto& c : conns_)
        n += c->open();
    return n;
}

std::vector<ts_received> test_control_server::of_type(uint8_t type) const
{
    std::vector<ts_received> out;
    for (const ts_received& m : received)
        if (m.type() == type)
            out.push_back(m);
    return out;
}
