/*
 * Sends probe requests to the connected clients and collects what comes back. Requests go out
 * through the server's control connections, except the protected ping, which goes out on the UDP
 * socket. Answers to control messages wait in the server's `received` until a reader here takes
 * them apart, while direct traffic reaches on_event, which sorts it by socket into `datagrams` and
 * `echo_conns`. The echo senders record the key or answer under its id or cookie before sending,
 * because the arriving probe or connection is matched against that record. The text commands drive
 * the same calls and print the collected results.
 */
#include "testserver/ts_probes.h"

#include "client2/shared/server_msg_types.h"
#include "client2/shared/suite_v4.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "platform/socket.h"
#include "testserver/test_server.h"
#include "testserver/ts_hex.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// `size` leaves out the type byte: a disc of 16 needs a 17-byte payload. The exact match lets the
// fixed-size readers below take their fields without a length check of their own, and they leave
// their outputs untouched when it fails.
bool read_fields(const ts_received& m, uint8_t type, size_t size)
{
    return !m.malformed && m.type() == type && m.payload.size() == 1 + size;
}


// Base 0 lets a command give 26, 0x1a or 032 for the same value. An empty string, trailing
// characters or a value above 32 bits give false with `out` unchanged.
bool number(const std::string& s, uint32_t& out)
{
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 0);
    if (s.empty() || *end || v > 0xFFFFFFFFul)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// Eight hexadecimal digits.
std::string word_hex(uint32_t v)
{
    bytes b;
    msg_put_u32(b, v);
    return hex_of(b);
}

bool address(const std::string& s, uint32_t& out)
{
    in_addr a{};
    if (inet_pton(AF_INET, s.c_str(), &a) != 1)
        return false;
    out = ntohl(a.s_addr);
    return true;
}

} // namespace

bool ts_read_disc(const ts_received& m, ts_disc& out)
{
    if (!read_fields(m, msg_disc, 16))
        return false;
    parser p(m.payload);
    p.take(1);
    out.ip = msg_get_u32(p);
    out.port = msg_get_u16(p);
    // The 16 bytes are ip 4, port 2, six that are skipped and flags 4; without the skip the flags
    // would be read from the wrong place.
    p.take(6);
    out.flags = msg_get_u32(p);
    return true;
}

bool ts_read_udp_pong(const ts_received& m, ts_udp_pong& out)
{
    if (!read_fields(m, msg_udp_pong, 10))
        return false;
    parser p(m.payload);
    p.take(1);
    out.id = msg_get_u32(p);
    out.ip = msg_get_u32(p);
    out.port = msg_get_u16(p);
    return true;
}

bool ts_read_relay_pong(const ts_received& m, uint32_t& key, uint32_t& rtt)
{
    if (!read_fields(m, msg_relay_pong, 8))
        return false;
    parser p(m.payload);
    p.take(1);
    key = msg_get_u32(p);
    rtt = msg_get_u32(p);
    return true;
}

bool ts_read_sl_pref(const ts_received& m, bytes& payload)
{
    if (m.malformed || m.type() != msg_t23_sl_pref)
        return false;
    // The payload's length varies, so read_fields cannot vouch for it. A short message or bytes
    // left over make the parser throw, which becomes false here; `payload` may already be
    // overwritten by then.
    try {
        parser p(m.payload);
        p.take(1);
        payload = msg_get_string(p);
        p.expect_end();
        return true;
    } catch (const parser::err&) {
        return false;
    }
}

bool ts_read_tcp_pong(const ts_received& m, uint32_t& answer, uint32_t& rtt)
{
    if (!read_fields(m, msg_tcp_pong, 8))
        return false;
    parser p(m.payload);
    p.take(1);
    answer = msg_get_u32(p);
    rtt = msg_get_u32(p);
    return true;
}

// One connection to the TCP echo responder; `rec` indexes echo_conns.
struct ts_probes::echo_sock {
    // `reg` is watched by address, so the object lives behind a unique_ptr and stays put while
    // echo_socks_ grows. The record is held by index because echo_conns may reallocate.
    explicit echo_sock(ts_probes* owner) : reg(owner) {}
    evl_sock reg;
    bytes in;
    size_t rec = 0;
};

ts_probes::ts_probes(test_control_server& server, uint32_t address, evl& loop)
    : evl_cb(loop), server_(server), address_(address)
{
}

ts_probes::~ts_probes()
{
    // The loop holds references to these registrations, so each socket is unwatched before it is
    // closed and before its memory goes.
    for (auto& c : echo_socks_) {
        loop().sock_unwatch(c->reg);
        sk_close(c->reg.sock);
    }
    for (evl_sock* s : {&reg_, &echo_listen_})
        if (s->sock >= 0) {
            loop().sock_unwatch(*s);
            sk_close(s->sock);
        }
}

uint16_t ts_probes::tcp_echo_port()
{
    uint32_t ip = 0;
    uint16_t port = 0;
    if (echo_listen_.sock >= 0) {
        sk_getsockname(echo_listen_.sock, ip, port);
        return port;
    }
    int fd = -1;
    if (sk_tcp_create(fd) != 0)
        return 0;
    // Binding to port 0 lets the system choose a free port, which sk_getsockname then reads back.
    // The member is set after all three calls succeed, so a failed attempt leaves it unset and the
    // next call tries again.
    if (sk_bind(fd, address_, 0) != 0 || sk_listen(fd, 8) != 0 || sk_getsockname(fd, ip, port) != 0) {
        sk_close(fd);
        return 0;
    }
    echo_listen_.sock = fd;
    echo_listen_.interest = EVL_read;
    loop().sock_watch(echo_listen_);
    log_printf("tsv: tcp echo port %u\n", port);
    return port;
}

void ts_probes::send_tcp_echo(uint32_t cookie, std::optional<uint32_t> answer)
{
    // Stored before the request leaves, so a quick client finds its entry. The entry stays
    // afterwards: several connections may bring the same cookie, and a later call with that cookie
    // replaces the answer. A held request carries 0 on the wire, so the map alone tells it from a
    // real answer of 0.
    tcp_answers_[cookie] = answer;
    bytes m;
    write_msg_t15_ereq(m, {{address_, tcp_echo_port(), cookie, answer.value_or(0)}});
    server_.send_all(m);
}

void ts_probes::on_echo_accept()
{
    int fd = -1;
    // Takes all waiting connections in one event, until sk_accept reports something other than
    // success.
    while (sk_accept(echo_listen_.sock, fd) == 0) {
        auto c = std::make_unique<echo_sock>(this);
        c->reg.sock = fd;
        c->reg.interest = EVL_read;
        // The size before the append is the new record's index. Records are not removed when a
        // connection ends, so the indexes stay valid and the history remains readable.
        c->rec = echo_conns.size();
        echo_conns.emplace_back();
        loop().sock_watch(c->reg);
        echo_socks_.push_back(std::move(c));
    }
}

void ts_probes::on_echo_read(echo_sock& c)
{
    echo_conn& rec = echo_conns[c.rec];
    char buf[256];
    for (;;) {
        int err = 0;
        ssize_t n = sk_recv(c.reg.sock, buf, sizeof buf, err);
        if (n < 0 && sk_would_block(err))
            return;
        // End of stream and a receive error are treated alike. The erase destroys `c`, so nothing
        // may touch it afterwards and the function returns at once.
        if (n <= 0) {
            log_printf("tsv: tcp echo connection closed\n");
            rec.closed = true;
            loop().sock_unwatch(c.reg);
            sk_close(c.reg.sock);
            std::erase_if(echo_socks_, [&](const std::unique_ptr<echo_sock>& x) { return x.get() == &c; });
            return;
        }
        c.in.append(buf, static_cast<size_t>(n));
        // The cookie may arrive in pieces: 3 bytes wait here, and the next one completes it. Once
        // it is known, later bytes are just collected, so a connection is answered at most once.
        if (rec.has_cookie || c.in.size() < 4)
            continue;
        parser p(c.in);
        rec.cookie = msg_get_u32(p);
        rec.has_cookie = true;
        auto it = tcp_answers_.find(rec.cookie);
        // An unknown cookie is held just like one registered without an answer. Reading goes on,
        // so the client's closing is still noticed.
        if (it == tcp_answers_.end() || !it->second) {
            log_printf("tsv: tcp echo %08x held\n", rec.cookie);
            continue;
        }
        // The whole answer in one write: the client takes one read as
        // the answer.
        bytes answer;
        msg_put_u32(answer, *it->second);
        rec.answered = sk_send(c.reg.sock, answer.data(), answer.size(), err) == 4;
        log_printf("tsv: tcp echo %08x answered\n", rec.cookie);
    }
}

uint16_t ts_probes::udp_port()
{
    uint32_t ip = 0;
    uint16_t port = 0;
    if (reg_.sock >= 0) {
        sk_getsockname(reg_.sock, ip, port);
        return port;
    }
    int fd = -1;
    if (sk_udp_create(fd) != 0)
        return 0;
    int on = 1;
    // IP_RECVTTL makes the system attach the arrival TTL to each datagram; without it on_event
    // would find none and `ttl` would stay -1.
    if (sk_bind(fd, address_, 0) != 0 || setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) != 0 ||
        sk_getsockname(fd, ip, port) != 0) {
        sk_close(fd);
        return 0;
    }
    reg_.sock = fd;
    reg_.interest = EVL_read;
    loop().sock_watch(reg_);
    log_printf("tsv: probe udp port %u\n", port);
    return port;
}

void ts_probes::send_preq(const std::vector<udp_probe_rec>& recs)
{
    bytes m;
    write_msg_udp_preq(m, recs);
    server_.send_all(m);
}

void ts_probes::send_ping(uint32_t id)
{
    bytes m;
    msg_put_u8(m, msg_udp_ping);
    msg_put_u32(m, id);
    server_.send_all(m);
}

void ts_probes::send_sl_preq(uint32_t dst, const bytes& payload)
{
    bytes m;
    msg_put_u8(m, msg_t23_sl_preq);
    msg_put_u32(m, dst);
    msg_put_string(m, payload);
    server_.send_all(m);
}

void ts_probes::send_echo(const std::vector<std::pair<uint32_t, uint32_t>>& id_key)
{
    uint16_t port = udp_port();
    std::vector<echo_probe_rec> recs;
    for (auto [id, key] : id_key) {
        // The key is kept here under the probe's id, since the probe brings back the id alone.
        // Reusing an id replaces its key.
        echo_keys_[id] = key;
        recs.push_back({address_, port, id, key});
    }
    bytes m;
    write_msg_t5_ereq(m, recs);
    server_.send_all(m);
}

bool ts_probes::send_udp_ping(uint32_t conn, uint32_t id, uint8_t type)
{
    suite_v4_ctx* suite = server_.login.suite_of(conn);
    ts_disc disc;
    bool found = false;
    // The loop runs to the end so that the connection's latest discovery wins. Messages that are
    // not a discovery leave `disc` as it was.
    for (const ts_received& m : server_.received)
        if (m.conn == conn && ts_read_disc(m, disc))
            found = true;
    if (!suite || !suite->ready || !found)
        return false;
    // Eight zero bytes, the type and the id make 13 bytes before protection; protect then works on
    // this same buffer, which is what gets sent.
    bytes rec(8, '\0');
    msg_put_u8(rec, type);
    msg_put_u32(rec, id);
    if (!suite->protect(rec))
        return false;
    return send_udp(disc.ip, disc.port, rec);
}

bool ts_probes::send_udp(uint32_t ip, uint16_t port, const bytes& data)
{
    if (!udp_port())
        return false;
    int err = 0;
    // True means the system accepted the whole datagram, not that it arrived.
    return sk_sendto(reg_.sock, data.data(), data.size(), ip, port, err) == static_cast<ssize_t>(data.size());
}

void ts_probes::on_event(evl_sock& reg, uint32_t)
{
    if (&reg == &echo_listen_) {
        on_echo_accept();
        return;
    }
    // on_echo_read may erase the element this loop stands on, so the loop must be left right after
    // the call. A registration that matches neither the listener nor a connection is the UDP
    // socket.
    for (auto& c : echo_socks_)
        if (&c->reg == &reg) {
            on_echo_read(*c);
            return;
        }
    for (;;) {
        char buf[8192];
        alignas(cmsghdr) char control[64];
        sockaddr_in from{};
        iovec iov{buf, sizeof buf};
        // Rebuilt for each datagram because recvmsg overwrites the name and control lengths with
        // what it actually filled in.
        msghdr mh{};
        mh.msg_name = &from;
        mh.msg_namelen = sizeof from;
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        ssize_t n = recvmsg(reg.sock, &mh, MSG_DONTWAIT);
        // A negative result, normally an empty queue, ends the loop. Zero is a valid empty
        // datagram and is recorded.
        if (n < 0)
            return;
        datagram d;
        d.ip = ntohl(from.sin_addr.s_addr);
        d.port = ntohs(from.sin_port);
        d.data.assign(buf, static_cast<size_t>(n));
        for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
                memcpy(&d.ttl, CMSG_DATA(c), sizeof d.ttl);
        // An echo probe: zero but for its id, which names the key of the
        // relay pong that answers it.
        if (answer_echo && d.data.size() == echo_probe_len) {
            parser p(d.data);
            p.take(echo_probe_id_at);
            auto it = echo_keys_.find(msg_get_u32(p));
            if (it != echo_keys_.end()) {
                // The pong is eight zero bytes and the key, 12 in all, sent back to the probe's
                // source. An unknown id gets no pong, but its datagram is still recorded below.
                bytes pong(8, '\0');
                msg_put_u32(pong, it->second);
                send_udp(d.ip, d.port, pong);
            }
        }
        // Moved last, since the echo check above still reads the data.
        datagrams.push_back(std::move(d));
    }
}

std::string ts_probes::command(const std::vector<std::string>& w)
{
    const std::string what = w.empty() ? "" : w[0];
    uint32_t a = 0, b = 0, c = 0, d = 0;
    bytes hex;
    if (what == "ping" && w.size() == 2 && number(w[1], a)) {
        send_ping(a);
        return "ok\n";
    }
    if (what == "udp-ping" && w.size() == 3 && number(w[1], a) && number(w[2], b))
        return send_udp_ping(a, b) ? "ok\n" : "error no session keys or no discovery on that connection\n";
    if (what == "preq" && w.size() == 6 && address(w[1], a) && number(w[2], b) && number(w[3], c) &&
        number(w[4], d) && bytes_of_hex(w[5], hex)) {
        send_preq({{a, static_cast<uint16_t>(b), static_cast<uint16_t>(c), static_cast<uint8_t>(d), hex}});
        return "ok\n";
    }
    if (what == "echo" && w.size() == 3 && number(w[1], a) && number(w[2], b)) {
        send_echo({{a, b}});
        return "ok\n";
    }
    // "-" asks for a responder that holds the connection without a word.
    if (what == "tcp-echo" && w.size() == 3 && number(w[1], a) && (w[2] == "-" || number(w[2], b))) {
        send_tcp_echo(a, w[2] == "-" ? std::nullopt : std::optional<uint32_t>(b));
        return "ok\n";
    }
    // Connections come first in order of acceptance, then the clients' pongs. One that closed
    // before sending a full cookie shows as "- held closed".
    if (what == "tcp" && w.size() == 1) {
        std::string out;
        for (const echo_conn& c : echo_conns)
            out += (c.has_cookie ? word_hex(c.cookie) : std::string("-")) + (c.answered ? " answered" : " held") +
                (c.closed ? " closed" : "") + "\n";
        for (const ts_received& m : server_.received)
            if (ts_read_tcp_pong(m, a, b))
                out += "pong " + word_hex(a) + " " + std::to_string(b) + " ms\n";
        return out + "ok\n";
    }
    // "-" stands for an empty payload.
    if (what == "icmp" && w.size() == 3 && address(w[1], a) && (w[2] == "-" || bytes_of_hex(w[2], hex))) {
        send_sl_preq(a, hex);
        return "ok\n";
    }
    if (what == "disc" && w.size() == 1) {
        std::string out;
        ts_disc disc;
        for (const ts_received& m : server_.received)
            if (ts_read_disc(m, disc))
                out += std::to_string(m.conn) + " " + ip4_to_text(disc.ip) + ":" + std::to_string(disc.port) +
                    " flags " + std::to_string(disc.flags) + "\n";
        return out + "ok\n";
    }
    if (what == "udp" && w.size() == 1) {
        std::string out;
        for (const datagram& g : datagrams)
            out += ip4_to_text(g.ip) + ":" + std::to_string(g.port) + " ttl " + std::to_string(g.ttl) + " " +
                hex_of(g.data) + "\n";
        return out + "ok\n";
    }
    // Reached by an unknown word, a wrong word count or an argument that does not parse; nothing
    // has been sent by then.
    return "error probe needs: ping ID | udp-ping CONN ID | preq ADDR PORT COUNT TTL HEX | echo ID KEY | "
           "tcp-echo COOKIE ANSWER|- | tcp | icmp ADDR HEX|- | disc | udp\n";
}
