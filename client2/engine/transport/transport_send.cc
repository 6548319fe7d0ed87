// The send path: a payload is protected once under the tunnel's current
// outbound SA, then sealed and sent on each active link with one shared
// sequence number. A tunnel with one active direct UDP link (the usual
// case) writes its packets straight into the socket's send queue and
// leaves their encryption and MAC to the seal queue, which does a whole
// wake-up's packets side by side before the socket sends them.

#include "client2/engine/transport/link_sender.h"

#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/transport/tun_payload.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/transport/server_channel.h"
#include "clisrv/pkt_protect.h"
#include "common/log.h"
#include "crypto/cipher.h"

#include <cstring>

namespace {

constexpr size_t block = 16;
// Payloads of this size or more are sent uncompressed.
constexpr size_t zip_limit = 8192;
// The sender asks for a new key exchange once the sequence number passes
// 2^31, and again every 2^28 packets while none has replaced the SA, so the
// fresh SA (whose numbers start again at 1) is in use long before 2^32.
constexpr uint32_t rekey_first = 0x80000000u;
constexpr uint32_t rekey_step = 0x10000000u;

void put_u32(uint8_t* p, uint32_t v) { pkt_put_u32(reinterpret_cast<char*>(p), v); }

void put_u16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

} // namespace

link_sender::link_sender(evl& loop, peer_transport& tr, tun_crypto_pool& pool)
    : tr_(tr), loop_(loop), tx_buf_(new uint8_t[tx_head + max_payload + protect_overhead + 2 * tun_mac::max_tag])
{
    seal_q_.use(&pool);
}

link_sender::~link_sender() = default;

void link_sender::start(uint32_t relay_limit)
{
    relay_limiter_ = rate_limiter{};
    relay_limiter_.rate = relay_limit;
}

size_t link_sender::frame_payload(const uint8_t* payload, size_t len, tunnel& t, uint8_t* out,
                                     size_t& cbc_bytes)
{
    cbc_bytes = 0;
    const tun_sa* sa = t.sec_o.c.get();
    if (!sa || t.owner.mobile()) {
        std::memmove(out, payload, len);
        return len;
    }
    size_t n = 0;
    if (sa->compresses()) {
        size_t z = 0;
        if (len < zip_limit && zip_.compress(payload, len, out + 1, len, z)) {
            out[0] = 2;
            n = 1 + z;
        } else {
            std::memmove(out + 1, payload, len);
            out[0] = 1;
            n = 1 + len;
        }
    } else {
        std::memmove(out, payload, len);
        n = len;
    }
    if (sa->encrypts()) {
        size_t k = block - n % block;
        std::memset(out + n, 0, k - 1);
        out[n + k - 1] = static_cast<uint8_t>(k);
        n += k;
        t.iv.next(out + n);
        cbc_bytes = n;
        n += block;
    }
    return n;
}

size_t link_sender::protect_payload(const uint8_t* payload, size_t len, tunnel& t, uint8_t* out)
{
    size_t cbc_bytes = 0;
    const size_t n = frame_payload(payload, len, t, out, cbc_bytes);
    if (cbc_bytes)
        t.sec_o.c->cipher->cbc_encrypt(out, out, cbc_bytes / block, out + cbc_bytes);
    return n;
}

uint32_t link_sender::next_tx_seq(tunnel& t)
{
    // A new tunnel SA numbers its packets from 1 again, so the receiver's
    // window restarts with it. The links' own SAs share the tunnel's
    // numbering (one window checks them all), so they count as one:
    // whichever link goes first must not restart it.
    const uint64_t epoch = t.sec_o.c ? t.sec_o.c->serial : 0;
    if (t.tx_serial != epoch) {
        t.tx_serial = epoch;
        t.tx_seq = 1;
        t.rekey_at = rekey_first;
    }
    return t.tx_seq++;
}

size_t link_sender::seal_link_packet(uint8_t* pkt, size_t head, size_t plen, struct link& l, bool add_len,
                                        bool add_tid, uint32_t& seq, size_t& out_len)
{
    tunnel& t = *l.t;
    const tun_sa* sa = t.sec_o.c ? t.sec_o.c.get() : l.sa_out.get();
    ASSERT(!add_len || !add_tid);
    size_t mac_len = sa ? sa->mac.tag_len() : 0;
    size_t start = head - 6 - ((add_len || add_tid) ? 4 : 0);
    uint8_t* p = pkt + start;
    if (add_len) {
        ASSERT(!l.relay_mac);
        put_u32(p, static_cast<uint32_t>(plen + 6 + mac_len));
        p += 4;
    } else if (add_tid) {
        put_u32(p, l.tid_o);
        p += 4;
    }
    if (sa) {
        if (seq == 0)
            seq = next_tx_seq(t);
        put_u32(p, seq);
        put_u16(p + 4, sa->spi);
    } else {
        put_u32(p, 0);
        put_u16(p + 4, 0);
    }
    size_t end = head + plen;
    if (sa) {
        sa->mac.compute(pkt + start, end - start, pkt + end);
        end += mac_len;
    }
    if (l.relay_mac) {
        l.relay_mac->compute(pkt + start, end - start, pkt + end);
        end += l.relay_mac->tag_len();
    }
    out_len = end - start;
    return start;
}

bool link_sender::link_send_allowed(struct link& l, size_t payload_len)
{
    tunnel& t = *l.t;
    const bool via_server = l.kind == LINK_T_server || l.kind == LINK_T_mobile;
    if (via_server && !ctx_->servers.online(true))
        return false;
    const uint32_t now = loop().now_ms();
    if (t.sec_o.c && t.sec_o.c->encrypts() && !rate_limiter_allow(relay_limiter_, static_cast<uint32_t>(payload_len), now)) {
        tr_.drops().log(drop_reason::total_enc, now, "tun: oops! total enc\n");
        return false;
    }
    if (l.kind == LINK_T_server && !rate_limiter_allow(l.server_limiter, static_cast<uint32_t>(payload_len), now))
        return false;
    if (l.kind == LINK_T_mobile && !rate_limiter_allow(l.mobile_limiter, static_cast<uint32_t>(payload_len), now))
        return false;
    return true;
}

void link_sender::link_send(uint8_t* buf, size_t head, size_t plen, uint32_t& seq, struct link& l,
                               size_t payload_len)
{
    if (!link_send_allowed(l, payload_len))
        return;

    size_t wire = 0;
    if (l.kind == LINK_T_mobile) {
        bytes m;
        msg_put_u8(m, 72);
        msg_put_u32(m, l.tid_o);
        m.append(reinterpret_cast<const char*>(buf + head), plen);
        wire = m.size();
        ctx_->servers.send_server_msg(m, false);
    } else if (l.kind == LINK_T_server) {
        size_t len = 0;
        size_t start = seal_link_packet(buf, head, plen, l, false, false, seq, len);
        bytes m;
        msg_put_u8(m, 57);
        msg_put_u32(m, l.tid_o);
        m.append(reinterpret_cast<const char*>(buf + start), len);
        wire = m.size();
        ctx_->servers.send_server_msg(m, false);
    } else if (l.tcp) {
        if (!l.sk_tcp) {
            ASSERT(!"l->sk_tcp");
            return;
        }
        size_t len = 0;
        size_t start = seal_link_packet(buf, head, plen, l, true, false, seq, len);
        tcp_frame_.assign(reinterpret_cast<const char*>(buf + start), len);
        wire = len;
        l.sk_tcp->write(tcp_frame_);
    } else {
        if (!l.sk_udp) {
            ASSERT(!"l->sk_udp");
            return;
        }
        size_t len = 0;
        size_t start = seal_link_packet(buf, head, plen, l, false, true, seq, len);
        wire = len;
        l.sk_udp->send(buf + start, len, l.remote_ip4, l.remote_port);
    }
    tr_.count_traffic(l, true, payload_len, wire);
}

bool link_sender::tunnel_send(tunnel& t, const uint8_t* payload, size_t len, bool sa_required)
{
    peer& p = t.owner;
    if (p.legacy()) {
        bool any = false;
        for (size_t i = 0; i < t.links.size(); ++i) {
            ref_ptr<struct link> l = t.links[i];
            // A link without a context (a mobile link the servers
            // announced) would carry the payload bare: it carries nothing.
            if (l->active && l->t == &t && l->sa_legacy) {
                legacy_link_send(payload, len, *l);
                any = true;
            }
        }
        return any;
    }
    if (sa_required && !t.sec_i.c && !p.mobile())
        return false;
    if (len > max_payload) {
        log_printf("tun: payload of %zu bytes is too long\n", len);
        return false;
    }
    if (t.tx_seq == 0 && t.tx_serial == (t.sec_o.c ? t.sec_o.c->serial : 0)) {
        // Every number of this SA was used; the peer would take the next
        // ones for replays. Nothing goes out until a new SA is in place.
        return false;
    }
    bool sent = false;
    if (struct link* l = sole_udp_link(t))
        sent = queue_link_packet(t, payload, len, *l);
    if (!sent)
        sent = send_on_links(t, payload, len);
    // Sequence numbers must not come round into the peer's window: past
    // 2^31 ask for a fresh SA (the tunnel's servicing starts the exchange).
    if (t.sec_o.c && t.tx_serial == t.sec_o.c->serial && t.tx_seq > t.rekey_at) {
        // kx_mark makes the servicing start a new key exchange.
        t.rekey_at = t.tx_seq > 0xFFFFFFFFu - rekey_step ? 0xFFFFFFFFu : t.tx_seq + rekey_step;
        p.kx_mark = true;
        tr_.service().service_tunnel(&t);
    }
    return sent;
}

struct link* link_sender::sole_udp_link(tunnel& t)
{
    struct link* only = nullptr;
    for (const ref_ptr<struct link>& x : t.links) {
        if (!x->active)
            continue;
        if (only)
            return nullptr;
        only = x.get();
    }
    if (!only || only->kind == LINK_T_server || only->kind == LINK_T_mobile || only->tcp || !only->sk_udp ||
        only->relay_mac)
        return nullptr;
    return only;
}

bool link_sender::queue_link_packet(tunnel& t, const uint8_t* payload, size_t len, struct link& l)
{
    const tun_sa* sa = t.sec_o.c ? t.sec_o.c.get() : l.sa_out.get();
    if (!sa || t.owner.mobile() || !tun_seal_queue::takes(*sa))
        return false;
    const size_t mac_len = sa->mac.tag_len();
    // The link header, the payload with its type byte, padding and IV, the MAC.
    if (10 + 1 + len + 2 * block + mac_len > udp_sock::max_datagram)
        return false;
    uint8_t* pkt = l.sk_udp->tx_slot();
    if (!pkt)
        return false;
    if (link_send_allowed(l, len)) {
        size_t cbc_bytes = 0;
        const size_t plen = frame_payload(payload, len, t, pkt + 10, cbc_bytes);
        put_u32(pkt, l.tid_o);
        put_u32(pkt + 4, next_tx_seq(t));
        put_u16(pkt + 8, sa->spi);
        seal_q_.add(*sa, pkt + 10, cbc_bytes / block, pkt + 10 + cbc_bytes, pkt, 10 + plen);
        const size_t wire = 10 + plen + mac_len;
        l.sk_udp->tx_commit(wire, l.remote_ip4, l.remote_port, &seal_q_);
        tr_.count_traffic(l, true, len, wire);
    }
    return true;
}

bool link_sender::send_on_links(tunnel& t, const uint8_t* payload, size_t len)
{
    uint8_t* buf = tx_buf_.get();
    size_t plen = 0;
    bool built = false;
    bool sent = false;
    uint32_t seq = 0;
    // The links are copied by reference: a send may not change the list,
    // but the counting must not see a link go half way.
    for (size_t i = 0; i < t.links.size(); ++i) {
        struct link* l = t.links[i].get();
        if (!l->active)
            continue;
        if (!built) {
            plen = protect_payload(payload, len, t, buf + tx_head);
            built = true;
        }
        link_send(buf, tx_head, plen, seq, *l, len);
        sent = true;
    }
    return sent;
}

void link_sender::tunnel_send(peer* p, const bytes& payload)
{
    tunnel_send(p->tun, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), false);
}

void link_sender::link_payload_send(struct link& l, const uint8_t* payload, size_t len)
{
    uint8_t* buf = tx_buf_.get();
    size_t plen = protect_payload(payload, len, *l.t, buf + tx_head);
    uint32_t seq = 0;
    link_send(buf, tx_head, plen, seq, l, len);
}

void link_sender::rddp_send(tunnel& t, const uint8_t* packet, size_t len)
{
    uint8_t* buf = rddp_buf_.get();
    if (len + 1 > max_payload)
        return;
    buf[0] = MSG_tun_rddp;
    std::memcpy(buf + 1, packet, len);
    tunnel_send(t, buf, len + 1, true);
}
