/*
 * Sorts the datagrams that reach the session's UDP socket, and sends the UDP and ICMP probes that
 * the servers ask for. The UDP and echo requests become batches of sends, which queue() appends to
 * one list; send_next() drains it, with the pace_ timer keeping the gaps. An echo probe also
 * leaves its key and send time behind, so that the matching relay pong can be turned into a
 * round-trip time. ICMP probes skip the list, but need open_icmp() to have succeeded first. What
 * comes back, pongs and valid ICMP replies, is reported to the servers through the session.
 */
#include "client2/engine/session/session_probes.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/session/server_session.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/shared/icmp_probe.h"
#include "client2/shared/server_msg_types.h"
#include "client2/shared/suite_ctx.h"
#include "clisrv/pkt_protect.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "netlib2/icmp4_msg.h"
#include "netlib2/nethdr.h"
#include "platform/socket.h"

namespace {

constexpr size_t max_read = 8192;
// Checked before the key is read out of the pong.
constexpr size_t relay_pong_min = 12;

std::string addr_text(uint32_t ip, uint16_t port) { return ip4_to_text(ip) + ":" + std::to_string(port); }

uint32_t get_u32(const uint8_t* p) { return pkt_get_u32(reinterpret_cast<const char*>(p)); }

} // namespace

// The suite is kept as a reference to the caller's pointer, not to the object behind it, so a
// suite set or replaced later is seen here; until then it may be null.
session_probes::session_probes(engine_ctx& ctx, server_session& ses, const std::unique_ptr<suite_ctx>& suite)
    : evl_cb(ctx.loop), ctx_(ctx), ses_(ses), suite_(suite)
{
}

session_probes::~session_probes()
{
    // The loop must not keep a timer that leads back to an object that is gone.
    loop().timer_cancel(pace_);
    icmp_ref_.reset();
}

void session_probes::stop()
{
    // Drops only what is still unsent. The keys of echo probes already sent stay, so their pongs
    // can still be matched until they expire.
    sends_.clear();
    loop().timer_cancel(pace_);
}

const std::string& session_probes::probe_key() const
{
    // A configured key of any other length is ignored in favour of the default. Building a probe
    // and checking its reply both come here, so the two use the same key.
    const std::string& key = ctx_.cfg.probe_key;
    return key.size() == icmp_probe_key_len ? key : icmp_probe_default_key();
}

// ---- Datagram sorting -------------------------------------------------------

bool session_probes::on_session_datagram(udp_sock&, uint8_t* data, size_t len, uint32_t ip, uint16_t port)
{
    // The first two words decide whose datagram this is, so the caller must pass at least 8 bytes.
    // False leaves the datagram to the caller.
    const uint32_t w1 = get_u32(data);
    const uint32_t w2 = get_u32(data + 4);
    // The session id is known from the proof's reply on; before it, a first
    // word of 0 must not be taken for it.
    if (suite_ && suite_->ready && ctx_.st.state >= STATE_udp && w1 == suite_->sid) {
        on_udp_server_msg(data, len, ip, port);
        return true;
    }
    if (w1 == 0 && w2 == 0) {
        on_relay_pong(data, len, ip, port);
        return true;
    }
    return false;
}

void session_probes::on_udp_server_msg(uint8_t* data, size_t len, uint32_t ip, uint16_t port)
{
    // Decrypted in a copy; the caller's buffer stays as it was received.
    bytes rec(reinterpret_cast<const char*>(data), len);
    if (!suite_->unprotect(rec)) {
        log_printf("udp: %d bytes from %s, failed to decrypt\n", static_cast<int>(len), addr_text(ip, port).c_str());
        return;
    }
    // The type is byte 8, so a record of exactly 8 bytes has none.
    if (!ASSERT(rec.size() > 8))
        return;
    uint8_t type = static_cast<uint8_t>(rec[8]);
    // The ping is the one type taken by UDP; anything else stops here and does not reach the
    // dispatch.
    if (type != msg_udp_ping) {
        log_printf("udp: unexpected server message, type %d\n", type);
        return;
    }
    // The dispatch speaks for the control connection; without one the
    // message has no session to belong to.
    if (!ses_.control_io()) {
        log_printf("udp: server message without a control connection, dropped\n");
        return;
    }
    ses_.on_server_message(rec);
}

void session_probes::on_relay_pong(const uint8_t* data, size_t len, uint32_t ip, uint16_t port)
{
    if (len < relay_pong_min) {
        log_printf("udp: %d bytes from %s, relay pong, too short\n", static_cast<int>(len),
            addr_text(ip, port).c_str());
        return;
    }
    // Expiring first makes a pong that comes too late count as unexpected.
    expire_pongs();
    // The probe went out with echo_id in this place, but the list is filed under echo_key: the
    // pong has to bring the key, not an echo of the id.
    uint32_t key = get_u32(data + echo_probe_id_at);
    auto it = pongs_.find(key);
    if (it == pongs_.end()) {
        log_printf("udp: %d bytes from %s, relay pong, unexpected pong\n", static_cast<int>(len),
            addr_text(ip, port).c_str());
        return;
    }
    // Unsigned, so it survives the clock's wrap: sent at 0xFFFFFFF0 and answered at 0x10 gives 32
    // ms.
    uint32_t rtt = loop().now_ms() - it->second;
    // Taken out at once, so a repeated pong is not reported twice. Its entry in pong_order_ stays
    // until it expires.
    pongs_.erase(it);
    log_printf("udp: relay pong, from %s, %lu ms\n", addr_text(ip, port).c_str(), static_cast<unsigned long>(rtt));
    bytes m;
    msg_put_u8(m, msg_relay_pong);
    msg_put_u32(m, key);
    msg_put_u32(m, rtt);
    ses_.send_server_msg(m, false);
}

void session_probes::expire_pongs()
{
    uint32_t now = loop().now_ms();
    // Entries are appended in the order of sending, so the first one still young enough ends the
    // search.
    while (!pong_order_.empty() && now - pong_order_.front().first >= pong_life_ms) {
        auto [sent, key] = pong_order_.front();
        pong_order_.pop_front();
        // A key sent again later keeps its newer entry.
        auto it = pongs_.find(key);
        if (it != pongs_.end() && it->second == sent)
            pongs_.erase(it);
    }
}

// ---- The servers' UDP probes ---------------------------------------------------

bool session_probes::udp_probes_blocked() const
{
    // Bit 4 counts while online and bit 1 in the other states: a setting of 4 blocks online only,
    // 5 blocks in both cases.
    uint32_t bit = ctx_.st.state == STATE_online ? 4 : 1;
    return (ctx_.cfg.debug_supress & bit) != 0;
}

void session_probes::on_udp_preq(parser& p)
{
    std::vector<udp_probe_rec> recs = read_msg_udp_preq(p);
    log_printf("ses: >> msg_udp_preq\n");
    if (udp_probes_blocked()) {
        log_printf("dbg: (blocking)\n");
        return;
    }
    udp_sock* sk = ctx_.tun.current_udp_socket();
    if (!sk) {
        log_printf("ses: msg_udp_preq without a udp socket, dropped\n");
        return;
    }
    // Each probe carries its TTL itself; the read only proves the socket
    // can take one.
    int ttl = 0;
    if (sk_get_ttl(sk->fd(), ttl) != 0) {
        log_printf("ses: socket_get_ttl() failed\n");
        ses_.fail_session(ESRC_udp_ttl, 0, 3, false);
        return;
    }
    std::deque<paced_send> batch;
    bool cut = false;
    for (udp_probe_rec& r : recs) {
        // A payload shorter than its SPI word is not sent.
        if (r.payload.size() < 4 || r.count == 0)
            continue;
        // One copy shared by all the sends of the record; it lives on in the waiting list after
        // the request's records are gone.
        auto payload = std::make_shared<const bytes>(std::move(r.payload));
        // One datagram for each port, counting up: port 5000 with count 3 goes to 5000, 5001 and
        // 5002.
        for (uint32_t i = 0; i < r.count && !cut; ++i) {
            // The ports end at 65535 and do not wrap: port 65534 with count 5 gives two sends.
            if (r.port + i > 0xFFFF)
                break;
            // Also bounds the loop, since the count comes from the message. What was gathered up
            // to the limit is still sent.
            if (batch.size() == max_sends_per_request) {
                cut = true;
                break;
            }
            paced_send s;
            s.ip = r.ip;
            s.port = static_cast<uint16_t>(r.port + i);
            s.ttl = r.ttl;
            s.payload = payload;
            s.wait_ms = port_gap_ms;
            batch.push_back(std::move(s));
        }
        // The last send of a record is followed by the longer-range gap between records instead of
        // the one between ports.
        if (!batch.empty())
            batch.back().wait_ms = record_gap_ms;
        if (cut)
            break;
    }
    if (cut)
        log_printf("ses: msg_udp_preq asks for more than %u datagrams, the rest is not sent\n",
            max_sends_per_request);
    queue(batch);
}

void session_probes::on_udp_ping(parser& p)
{
    uint32_t id = msg_get_u32(p);
    p.expect_end();
    // The message brings only the id. The address comes from the tunnel's last UDP peer, so the
    // ping has to be handled before that changes.
    const uint32_t ip = ctx_.tun.last_udp_ip();
    const uint16_t port = ctx_.tun.last_udp_port();
    log_printf("dbg: >> msg_udp_ping, id %08x, peer %s\n", id, addr_text(ip, port).c_str());
    if (udp_probes_blocked()) {
        log_printf("dbg: (blocking)\n");
        return;
    }
    bytes m;
    msg_put_u8(m, msg_udp_pong);
    msg_put_u32(m, id);
    msg_put_u32(m, ip);
    msg_put_u16(m, port);
    ses_.send_server_msg(m, false);
}

void session_probes::on_t5_ereq(parser& p)
{
    std::vector<echo_probe_rec> recs = read_msg_t5_ereq(p);
    log_printf("ses: >> msg_t5_ereq\n");
    if (ctx_.cfg.debug_supress & 8) {
        log_printf("dbg: (blocking)\n");
        return;
    }
    std::deque<paced_send> batch;
    for (const echo_probe_rec& r : recs) {
        if (batch.size() == max_sends_per_request) {
            log_printf("ses: msg_t5_ereq asks for more than %u probes, the rest is not sent\n",
                max_sends_per_request);
            break;
        }
        // No payload or TTL is set: send_one() takes the echo branch before it looks at either.
        paced_send s;
        s.ip = r.ip;
        s.port = r.port;
        s.echo = true;
        s.echo_id = r.id;
        s.echo_key = r.key;
        s.wait_ms = record_gap_ms;
        batch.push_back(s);
    }
    queue(batch);
}

void session_probes::queue(std::deque<paced_send>& batch)
{
    if (batch.empty())
        return;
    // A request is queued whole or not at all.
    if (sends_.size() + batch.size() > max_waiting_sends) {
        log_printf("ses: %zu probe sends wait already, request dropped\n", sends_.size());
        return;
    }
    // The next request's first send follows the last of this one at once.
    batch.back().wait_ms = 0;
    for (paced_send& s : batch)
        sends_.push_back(std::move(s));
    // While the timer is armed, its handler will reach the new sends; sending now would cut short
    // the gap after the previous one.
    if (!pace_.armed())
        send_next();
}

// Sends until a gap is due. Each wait_ms is the pause after its own send: with waits of g, g and
// 0, one send goes out now, one after g, and the third after another g, directly followed by the
// next request's first. When the list runs empty no timer is left armed, which is how queue()
// knows to start again.
void session_probes::send_next()
{
    while (!sends_.empty()) {
        paced_send s = std::move(sends_.front());
        sends_.pop_front();
        send_one(s);
        if (sends_.empty() || s.wait_ms == 0)
            continue;
        pace_.interval = s.wait_ms;
        loop().timer_set(pace_);
        return;
    }
}

void session_probes::on_timer(evl_timer& t)
{
    if (&t != &pace_)
        return;
    // send_next() arms it again with the next gap, or leaves it off when nothing waits.
    loop().timer_cancel(pace_);
    send_next();
}

void session_probes::send_one(const paced_send& s)
{
    // Looked up at each send, because the socket may have changed or gone while the send waited.
    // Without one the send is lost and the pacing goes on.
    udp_sock* sk = ctx_.tun.current_udp_socket();
    if (!sk)
        return;
    int err = 0;
    if (s.echo) {
        uint8_t probe[echo_probe_len] = {};
        pkt_put_u32(reinterpret_cast<char*>(probe + echo_probe_id_at), s.echo_id);
        ssize_t rc = sk_sendto(sk->fd(), probe, sizeof probe, s.ip, s.port, err);
        uint32_t now = loop().now_ms();
        expire_pongs();
        // A key used again starts over from the newer time. The entry is made whatever the send
        // returned; if no pong comes, it expires.
        pongs_[s.echo_key] = now;
        pong_order_.emplace_back(now, s.echo_key);
        log_printf("udp:   %08x -> %s, %d\n", s.echo_id, addr_text(s.ip, s.port).c_str(), static_cast<int>(rc));
        return;
    }
    // on_udp_preq() queues no payload under 4 bytes, which the log line's read of the first word
    // relies on.
    const bytes& payload = *s.payload;
    ssize_t rc = sk_sendto_ttl(sk->fd(), payload.data(), payload.size(), s.ip, s.port, s.ttl, err);
    log_printf("dbg:   len %d, dst %s, ttl %u, spi %08x, rc %d, err %d\n", static_cast<int>(payload.size()),
        addr_text(s.ip, s.port).c_str(), s.ttl, get_u32(reinterpret_cast<const uint8_t*>(payload.data())),
        static_cast<int>(rc), err);
}

// ---- ICMP probes ------------------------------------------------------------------

void session_probes::open_icmp()
{
    // May be called again while a socket is open. After a failure icmp_ stays null, and
    // on_sl_preq() then sends nothing.
    if (icmp_)
        return;
    int fd = -1;
    if (int err = sk_icmp_create(fd)) {
        log_printf("ses: socket(icmp) err, %d\n", err);
        return;
    }
    if (int err = sk_bind(fd, 0, 0)) {
        log_printf("ses: bind(%s, icmp) failed, %d\n", addr_text(0, 0).c_str(), err);
        // No icmp_sock owns the descriptor yet, so it is closed by hand.
        sk_close(fd);
        return;
    }
    icmp_ref_ = ref_ptr<icmp_sock>::adopt(new icmp_sock(loop(), this, fd, &icmp_));
    icmp_ = icmp_ref_.get();
    log_printf("ses: bound new icmp sock %d to %s\n", fd, addr_text(0, 0).c_str());
}

void session_probes::on_sl_preq(parser& p)
{
    uint32_t dst = msg_get_u32(p);
    bytes payload = msg_get_string(p);
    p.expect_end();
    log_printf("ses: >> msg_t23_sl_preq\n");
    icmp_sock* icmp = icmp_;
    if (!ASSERT(icmp))
        return;
    int err = 0;
    // Two messages go out in this order, the opening and then the keyed probe with the servers'
    // payload. The results are only logged; a reply arrives in on_icmp_read().
    bytes opening = icmp_probe_opening();
    ssize_t rc = sk_sendto(icmp->fd(), opening.data(), opening.size(), dst, 0, err);
    log_printf("raw: %d bytes to %s, %d, %d\n", static_cast<int>(opening.size()), ip4_to_text(dst).c_str(),
        static_cast<int>(rc), err);
    bytes probe = icmp_probe_build(probe_key(), payload);
    rc = sk_sendto(icmp->fd(), probe.data(), probe.size(), dst, 0, err);
    log_printf("raw: %d bytes to %s, %d, %d\n", static_cast<int>(probe.size()), ip4_to_text(dst).c_str(),
        static_cast<int>(rc), err);
}

void session_probes::on_icmp_read(icmp_sock& s)
{
    if (!ASSERT(&s == icmp_))
        return;
    uint8_t buf[max_read];
    uint32_t ip = 0;
    uint16_t port = 0;
    int err = 0;
    ssize_t n = sk_recvfrom(s.fd(), buf, sizeof buf, ip, port, err);
    if (n <= 0) {
        if (n < 0 && sk_would_block(err))
            return;
        log_printf("raw: recvfrom() failed, %d\n", err);
        return;
    }
    // Only a whole IPv4 packet carrying an echo reply of the probes' own
    // identifier and sequence 0 is looked at; the socket sees every other
    // ICMP message of the host too.
    netbuf nb{buf, buf + n};
    nethdr h;
    // The mask must match exactly, so a packet in which the parser found any further header is
    // passed over.
    if (!netlib_parse_frame(&nb, &h, 0x0800) || h.mask != (NETHDR_ip4 | NETHDR_icmp))
        return;
    icmp4_msg m;
    // ICMP type 0 is the echo reply.
    if (netlib_parse_icmp4(&h, &m) != ICMP4_ok || m.icmp[0] != 0)
        return;
    if (m.info_end - m.info < 4)
        return;
    // Both fields are in network byte order: bytes 0x12 0x34 read as 0x1234.
    uint16_t ident = static_cast<uint16_t>(m.info[0] << 8 | m.info[1]);
    uint16_t seq = static_cast<uint16_t>(m.info[2] << 8 | m.info[3]);
    if (ident != icmp_probe_ident || seq != 0)
        return;
    log_printf("raw: %d bytes from %s\n", static_cast<int>(n), ip4_to_text(ip).c_str());
    const uint8_t* data = m.payload.p;
    size_t len = netbuf_len(&m.payload);
    // At least one byte must remain beside the MAC, for the leading byte tested below.
    if (len <= icmp_probe_mac_len) {
        log_printf("raw: too short!!\n");
        return;
    }
    if (!icmp_probe_check_mac(probe_key(), data, len)) {
        log_printf("raw: invalid mac!!\n");
        return;
    }
    // Looked at only once the MAC has matched. The leading 1 is stripped and the rest goes to the
    // servers as a string.
    if (data[0] != 1)
        return;
    log_printf("ses: << msg_t23_sl_pref\n");
    bytes out;
    msg_put_u8(out, msg_t23_sl_pref);
    msg_put_string(out, bytes(reinterpret_cast<const char*>(data + 1), len - 1));
    ses_.send_server_msg(out, false);
}

// ---- The dispatch's handlers ------------------------------------------------------

