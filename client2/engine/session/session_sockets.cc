// TCP sockets that the servers direct: listeners and bound sockets they
// have the engine open, connections to addresses they name, the pairing
// of accepted connections with their listener, closing, and the TCP echo
// test. A connected socket waits in the transport's socket map until a
// link takes it over or the servers close it. Connections go through the
// control connection's HTTP proxy when it has one, unless the servers ask
// for a raw connection.

#include "client2/engine/session/session_sockets.h"

#include "client2/engine/session/server_session.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/engine_timers.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/client_events.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/shared/probe_msgs.h"
#include "client2/shared/server_msg_types.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "platform/socket.h"

namespace {

// Bits of cfg.debug_supress. on_msg_tcp_open tests one of the first two, chosen by whether the
// state is STATE_online, so 0x2 alone has no effect once online. on_msg_t15_ereq tests the third
// in any state.
enum : uint32_t {
    supress_open_offline = 0x2,
    supress_open_online = 0x10,
    supress_echo = 0x20,
};

// Result codes in the second byte of the answers. The servers use the first one too:
// on_msg_tcp_accept keeps an accepted socket only when their code is tcp_done.
enum : uint8_t {
    tcp_done = 1,
    tcp_no_socket = 252,
    tcp_in_use = 253,
    tcp_failed = 255,
};

constexpr int listen_backlog = 8;

unsigned long ul(uint32_t v) { return static_cast<unsigned long>(v); }

// The short answer of type, code and both halves of the id, 10 bytes in all. A successful open
// does not use it, because its answer also carries the bound address and port.
bytes tcp_answer(uint8_t type, uint8_t rc, tcp_sock_id id)
{
    bytes m;
    msg_put_u8(m, type);
    msg_put_u8(m, rc);
    msg_put_u32(m, id.first);
    msg_put_u32(m, id.second);
    return m;
}

// Binds `fd` to addr:port, logging a failure; 0 or the system error.
int bind_logged(int fd, uint32_t addr, uint16_t port)
{
    int err = sk_bind(fd, addr, port);
    if (err)
        log_printf("tcp: sk_bind(%s:%u, t15) failed, %d\n", ip4_to_text(addr).c_str(), port, err);
    return err;
}

} // namespace

session_sockets::session_sockets(engine_ctx& ctx) : ctx(ctx), cfg(ctx.cfg), st(ctx.st) {}

session_sockets::~session_sockets() { close_all(); }

uint32_t session_sockets::local_addr() const
{
    if (cfg.tcp_addr)
        return cfg.tcp_addr;
    if (cfg.bind_addr)
        return cfg.bind_addr;
    return ctx.ses.control_address();
}

tcp_sock* session_sockets::find(const tcp_sock_id& id) const
{
    auto it = socks_.find(id);
    return it == socks_.end() ? nullptr : it->second;
}

// The map's reference moves to the caller: the entry goes, the socket forgets the map, and adopt
// takes over the count that the map held. That is why nothing is released here, unlike in
// close_all.
ref_ptr<tcp_sock> session_sockets::take(const tcp_sock_id& id)
{
    auto it = socks_.find(id);
    if (it == socks_.end())
        return {};
    tcp_sock* s = it->second;
    socks_.erase(it);
    s->set_registry(nullptr);
    return ref_ptr<tcp_sock>::adopt(s);
}

// A copy of the ids, so a caller can take or close sockets while it walks the list without
// disturbing the map's iterators.
std::vector<tcp_sock_id> session_sockets::ids() const
{
    std::vector<tcp_sock_id> ids;
    for (const auto& [id, s] : socks_)
        ids.push_back(id);
    return ids;
}

void session_sockets::close_all()
{
    auto& socks = socks_;
    // The entry leaves the map before the socket is closed, and each round starts again at
    // begin(), so no iterator is held across the calls. The closed state is set before close(),
    // which makes on_tcp_sock_closed return at once should it be called for this socket. The map's
    // reference goes last.
    while (!socks.empty()) {
        tcp_sock* s = socks.begin()->second;
        socks.erase(socks.begin());
        s->set_registry(nullptr);
        s->state = TCPS_closed;
        s->close();
        s->release();
    }
    auto& servs = servs_;
    // Nothing is erased here: the loop relies on a tcp_serv taking its own entry out of the map it
    // was made with when it is deleted.
    while (!servs.empty())
        delete servs.begin()->second;
}

void session_sockets::on_msg_tcp_open(parser& p)
{
    tcp_sock_id id;
    id.first = msg_get_u32(p);
    id.second = msg_get_u32(p);
    uint8_t listener = msg_get_u8(p);
    p.expect_end();
    log_printf("ses: >> msg_tcp_open, sk %lu.%lu, listener %d\n", ul(id.first), ul(id.second), listener ? 1 : 0);
    // The servers choose only the first half of the id. The second must come in as 0, since the
    // engine fills it with the descriptor: a request for 7.0 that gets descriptor 31 is answered
    // as 7.31.
    if (id.second != 0)
        throw parser::err();
    // Writes 0 for the second half instead of id.second, because by the time sk_listen can fail
    // that field already holds a descriptor that has just been closed.
    auto fail = [&] {
        bytes m;
        msg_put_u8(m, msg_tcp_open);
        msg_put_u8(m, tcp_failed);
        msg_put_u32(m, id.first);
        msg_put_u32(m, 0);
        ctx.ses.send_server_msg(m, true);
    };
    const bool online = st.state == STATE_online;
    if (cfg.debug_supress & (online ? supress_open_online : supress_open_offline)) {
        log_printf("ses: (failing)\n");
        fail();
        return;
    }
    int fd = -1;
    if (sk_tcp_create(fd) != 0) {
        fail();
        return;
    }
    const uint32_t addr = local_addr();
    // Only listeners ask for the configured port; a bound socket takes whatever port the system
    // gives.
    const uint16_t port = listener ? cfg.tcp_port : 0;
    // True only when every try failed. With tcp_port 5000 a listener tries 5000 and then port 0,
    // meaning one picked by the system. With port 0 from the start a second try would be the same,
    // so the first failure is final.
    if (bind_logged(fd, addr, port) != 0 && (port == 0 || bind_logged(fd, addr, 0) != 0)) {
        sk_close(fd);
        fail();
        return;
    }
    uint32_t bound_addr = 0;
    uint16_t bound_port = 0;
    // The port may be the system's choice, so the address and port reported to the servers are
    // read back from the socket instead of being taken from the request to bind.
    if (int err = sk_getsockname(fd, bound_addr, bound_port)) {
        log_printf("tcp: sk_getsockname(t15) failed, %d\n", err);
        sk_close(fd);
        fail();
        return;
    }
    // Must be set before the objects below are made, as they take the id with them. The descriptor
    // keeps ids apart while their sockets are open.
    id.second = static_cast<uint32_t>(fd);
    if (listener) {
        if (int err = sk_listen(fd, listen_backlog)) {
            log_printf("tcp: sk_listen() failed, %d\n", err);
            sk_close(fd);
            fail();
            return;
        }
        // The pointer is not kept here. The object gets the map instead, through which
        // on_msg_tcp_close and close_all find it later.
        new tcp_serv(ctx.loop, this, fd, id, &servs_);
    } else {
        new tcp_sock(ctx.loop, this, fd, id, &socks_, true);
    }
    bytes m;
    msg_put_u8(m, msg_tcp_open);
    msg_put_u8(m, tcp_done);
    msg_put_u32(m, id.first);
    msg_put_u32(m, id.second);
    msg_put_u32(m, bound_addr);
    msg_put_u16(m, bound_port);
    ctx.ses.send_server_msg(m, true);
}

void session_sockets::on_msg_tcp_connect(parser& p)
{
    tcp_sock_id id;
    id.first = msg_get_u32(p);
    id.second = msg_get_u32(p);
    uint32_t dst = msg_get_u32(p);
    uint16_t port = msg_get_u16(p);
    uint8_t raw = msg_get_u8(p);
    p.expect_end();
    log_printf("ses: >> msg_tcp_connect, sk %lu.%lu, dst %s:%d, raw %d\n", ul(id.first), ul(id.second),
               ip4_to_text(dst).c_str(), port, raw);
    tcp_sock* s = nullptr;
    // A second half other than 0 names a socket from an earlier msg_tcp_open; 0 asks for a new
    // one, made and bound to any port here. Failures are answered at once, success only later from
    // on_tcp_sock_connected.
    if (id.second != 0) {
        auto it = socks_.find(id);
        if (it == socks_.end()) {
            ctx.ses.send_server_msg(tcp_answer(msg_tcp_connect, tcp_no_socket, id), true);
            return;
        }
        s = it->second;
    } else {
        int fd = -1;
        if (sk_tcp_create(fd) != 0 || bind_logged(fd, local_addr(), 0) != 0) {
            sk_close(fd);
            ctx.ses.send_server_msg(tcp_answer(msg_tcp_connect, tcp_failed, id), true);
            return;
        }
        id.second = static_cast<uint32_t>(fd);
        s = new tcp_sock(ctx.loop, this, fd, id, &socks_, true);
    }
    // Only a socket that has not been connected yet may go on. One that is connecting or connected
    // is refused and left as it is.
    if (s->state != TCPS_made) {
        log_printf("tcp: socket is already in use !\n");
        ctx.ses.send_server_msg(tcp_answer(msg_tcp_connect, tcp_in_use, id), true);
        return;
    }
    if (!connect(*s, dst, port, raw != 0))
        ctx.ses.send_server_msg(tcp_answer(msg_tcp_connect, tcp_failed, id), true);
}

bool session_sockets::connect(tcp_sock& s, uint32_t dst, uint16_t port, bool raw)
{
    // With a proxy the TCP connection goes to the proxy's address, while remote_ip4, remote_port
    // and the proxy target below still name the real destination.
    const bool proxy = st.conn.type == CONN_proxy && !raw;
    if (int err = sk_connect(s.fd(), proxy ? st.conn.proxy_addr : dst, proxy ? st.conn.proxy_port : port)) {
        log_printf("tcp: connect() failed, %d\n", err);
        return false;
    }
    s.remote_ip4 = dst;
    s.remote_port = port;
    if (proxy) {
        s.via_proxy = std::make_unique<::proxy_target>();
        s.via_proxy->host = ip4_to_text(dst);
        s.via_proxy->port = port;
        s.via_proxy->auth = ctx.ses.conn().proxy_credentials();
    }
    // Set before start(), because on_tcp_sock_connected ignores a socket in any other state. When
    // sk_connect fails the state is not touched.
    s.state = TCPS_connecting;
    s.start(s.via_proxy.get());
    return true;
}

void session_sockets::on_tcp_sock_connected(tcp_sock& s)
{
    // Sockets that the session did not start connecting are not its own.
    if (s.state != TCPS_connecting)
        return;
    s.state = TCPS_connected;
    // A first half of 0 marks an echo test, made by on_msg_t15_ereq. Its cookie goes out now, and
    // the time is taken before the write so that on_tcp_pong can work out the round trip.
    if (s.id.first == 0) {
        s.sent_ms = ctx.loop.now_ms64();
        bytes cookie;
        msg_put_u32(cookie, s.cookie);
        s.write(cookie);
        return;
    }
    if (!s.listener) {
        ctx.ses.send_server_msg(tcp_answer(msg_tcp_connect, tcp_done, s.id), true);
        return;
    }
    // An accepted connection is only offered here. It stays with its listener until the servers
    // answer and on_msg_tcp_accept files or drops it.
    bytes m;
    msg_put_u8(m, msg_tcp_accept);
    msg_put_u32(m, s.listener->id.first);
    msg_put_u32(m, s.listener->id.second);
    msg_put_u32(m, s.id.first);
    msg_put_u32(m, s.id.second);
    msg_put_u32(m, s.remote_ip4);
    msg_put_u16(m, s.remote_port);
    ctx.ses.send_server_msg(m, true);
}

// A socket has one holder at a time, its listener or the map. The map entry must be this very
// socket, not just one with the same id, or another socket's reference would be dropped. With
// neither holder nothing happens.
void session_sockets::release(tcp_sock& s)
{
    if (tcp_serv* l = s.listener) {
        l->forget(&s);
        s.release();
        return;
    }
    auto& map = socks_;
    auto it = map.find(s.id);
    if (it != map.end() && it->second == &s) {
        map.erase(it);
        s.set_registry(nullptr);
        s.release();
    }
}

void session_sockets::on_tcp_sock_closed(tcp_sock& s)
{
    // Kept because the state is overwritten next, and the failure answer below is due only for a
    // connect that was still under way.
    const uint8_t old = s.state;
    if (old == TCPS_closed)
        return;
    s.state = TCPS_closed;
    s.close();
    if (!s.listener && old == TCPS_connecting)
        ctx.ses.send_server_msg(tcp_answer(msg_tcp_connect, tcp_failed, s.id), true);
    // A link carries the socket, so take() has already moved the session's reference away and
    // there is none to release here. The peer is held across the call because the transport may
    // drop the link, after which l must not be used.
    if (struct link* l = s.carried) {
        ref_ptr<peer> p(l->t ? &l->t->owner : nullptr);
        ctx.tun.on_tcp_sock_closed(s);
        if (p)
            ctx.clients.ipc_set_peer(p.get());
        return;
    }
    release(s);
}

void session_sockets::on_tcp_pong(tcp_sock& s, bytes& m)
{
    log_printf("tcp: >> msg_tcp_pong, sk %lu.%lu\n", ul(s.id.first), ul(s.id.second));
    if (m.size() != 4) {
        log_printf("tcp: invalid pong size, %d\n", static_cast<int>(m.size()));
    } else {
        parser r(m);
        uint32_t value = msg_get_u32(r);
        if (value != s.expected) {
            log_printf("tcp: invalid pong, want %08x, have %08x\n", s.expected, value);
        } else {
            // Counts the current millisecond too: sent at 1000 and answered at 1042 gives 43, and
            // an answer within the same millisecond gives 1. A clock that went back gives 0
            // instead of a huge unsigned value.
            const int64_t elapsed = ctx.loop.now_ms64() + 1 - static_cast<int64_t>(s.sent_ms);
            const uint32_t rtt = elapsed > 0 ? static_cast<uint32_t>(elapsed) : 0;
            log_printf("tcp: valid pong in %lu ms\n", ul(rtt));
            bytes out;
            msg_put_u8(out, msg_tcp_pong);
            msg_put_u32(out, value);
            msg_put_u32(out, rtt);
            ctx.ses.send_server_msg(out, true);
        }
    }
    // The echo ends here whether the pong was right or not. release() may drop the last reference,
    // so s must not be used after it.
    s.state = TCPS_closed;
    s.close();
    release(s);
}

void session_sockets::on_tcp_link_frame(tcp_sock& s, bytes& frame) { ctx.tun.on_tcp_link_frame(s, frame); }

void session_sockets::on_tcp_accept(tcp_serv& l)
{
    int fd = -1;
    uint32_t ip = 0;
    uint16_t port = 0;
    if (sk_accept(l.fd(), fd, ip, port) != 0)
        return;
    // Made without a map, so find() and take() cannot hand it out before the servers agree.
    // adopt() comes before start() because on_tcp_sock_connected tells accepted sockets by their
    // listener.
    auto* s = new tcp_sock(ctx.loop, this, fd, {l.id.first, static_cast<uint32_t>(fd)}, nullptr, true);
    s->remote_ip4 = ip;
    s->remote_port = port;
    s->state = TCPS_connecting;
    l.adopt(s);
    s->start(nullptr);
}

void session_sockets::on_msg_tcp_accept(parser& p)
{
    uint8_t rc = msg_get_u8(p);
    tcp_sock_id lid, id;
    lid.first = msg_get_u32(p);
    lid.second = msg_get_u32(p);
    id.first = msg_get_u32(p);
    id.second = msg_get_u32(p);
    p.expect_end();
    log_printf("ses: >> msg_tcp_accept, sk_srv %lu.%lu, sk %lu.%lu, rc %d\n", ul(lid.first), ul(lid.second),
               ul(id.first), ul(id.second), rc);
    // An accepted socket shares the first half of its listener's id, as on_tcp_accept gives it:
    // listener 7.31 may have 7.35 but never 8.35.
    if (lid.first != id.first) {
        log_printf("tcp: unrelated sockets\n");
        return;
    }
    auto lit = servs_.find(lid);
    if (lit == servs_.end()) {
        log_printf("tcp: unknown srv socket\n");
        return;
    }
    tcp_serv& l = *lit->second;
    tcp_sock* s = nullptr;
    for (tcp_sock* a : l.accepted)
        if (a->id == id)
            s = a;
    if (!s) {
        log_printf("tcp: unknown cli socket\n");
        return;
    }
    // forget() leaves the listener's reference in our hands. It then passes to the map, or is
    // released when the servers refuse.
    l.forget(s);
    if (rc == tcp_done)
        s->set_registry(&socks_);
    else
        s->release();
}

void session_sockets::on_msg_tcp_close(parser& p)
{
    tcp_sock_id id;
    id.first = msg_get_u32(p);
    id.second = msg_get_u32(p);
    p.expect_end();
    log_printf("ses: >> msg_tcp_close, sk %lu.%lu\n", ul(id.first), ul(id.second));
    uint8_t rc = tcp_done;
    auto& socks = socks_;
    auto& servs = servs_;
    // Accepted sockets that still wait for the servers' answer are in neither map, so closing one
    // by its id gives tcp_no_socket.
    if (auto it = socks.find(id); it != socks.end()) {
        release(*it->second);
    } else if (auto lit = servs.find(id); lit != servs.end()) {
        delete lit->second;
    } else {
        log_printf("tcp: not found\n");
        rc = tcp_no_socket;
    }
    ctx.ses.send_server_msg(tcp_answer(msg_tcp_close, rc, id), true);
}

void session_sockets::on_msg_t15_ereq(parser& p)
{
    const std::vector<tcp_echo_rec> records = read_msg_t15_ereq(p);
    log_printf("ses: >> msg_t15_ereq\n");
    // Tested after the message is read, so a malformed request still throws while echoes are
    // blocked.
    if (cfg.debug_supress & supress_echo) {
        log_printf("dbg: (blocking)\n");
        return;
    }
    // An echo that never answers would hold its socket for good: each one
    // gives up after the connection time-out.
    const uint32_t timeout = setting_interval("Conn.Timeout", cfg.conn_timeout);
    // The first record whose socket cannot be made or connected ends the request. Echoes already
    // started carry on.
    for (const tcp_echo_rec& r : records) {
        int fd = -1;
        if (int err = sk_tcp_create(fd)) {
            log_printf("ses: sk_create() failed, %d\n", err);
            return;
        }
        auto* s = new tcp_sock(ctx.loop, this, fd, {0, static_cast<uint32_t>(fd)}, &socks_, true);
        s->state = TCPS_echo;
        s->cookie = r.cookie;
        s->expected = r.expected;
        if (!connect(*s, r.ip, r.port, false)) {
            s->release();
            return;
        }
        s->close_after(timeout);
    }
}
