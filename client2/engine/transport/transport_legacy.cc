// Links of legacy peers: each carries a suite_v2 context made from its key
// material, which protects and checks its packets in the older format.

#include "client2/engine/transport/peer_transport.h"

#include "client2/shared/suite_v2.h"
#include "common/log.h"

// Carries packets for peers whose legacy() is true, with one scratch buffer per direction. Sending
// puts eight bytes ahead of the payload, lets the link's context protect the record in place and
// passes it to the link's socket. Receiving reverses this and dispatches what follows those eight
// bytes.
void link_sender::legacy_link_send(const uint8_t* payload, size_t len, struct link& l)
{
    if (!l.sa_legacy) {
        ASSERT(!"l->sa_legacy");
        return;
    }
    if (l.kind == LINK_T_server)
        return;
    // Only a ready context charges the payload length to the limiter; before that, packets pass
    // uncharged.
    if (l.sa_legacy->ready && !rate_limiter_allow(relay_limiter_, static_cast<uint32_t>(len), loop().now_ms())) {
        tr_.drops().log(drop_reason::total_enc, loop().now_ms(), "tun: oops! total enc\n");
        return;
    }
    bytes& rec = legacy_buf_;
    rec.assign(8, '\0');
    rec.append(reinterpret_cast<const char*>(payload), len);
    if (!l.sa_legacy->protect(rec))
        return;
    if (l.kind == LINK_T_relay && !l.tcp) {
        if (!l.relay_mac) {
            ASSERT(!"l->relay_mac");
            return;
        }
        size_t n = rec.size();
        // The tag covers all n protected bytes and lands right behind them; data() is read after
        // this resize, which may move the buffer.
        rec.resize(n + l.relay_mac->tag_len());
        l.relay_mac->compute(rec.data(), n, reinterpret_cast<uint8_t*>(rec.data()) + n);
    }
    size_t wire = rec.size();
    if (l.tcp) {
        if (!l.sk_tcp) {
            ASSERT(!"l->sk_tcp");
            return;
        }
        l.sk_tcp->write(rec);
    } else {
        if (!l.sk_udp) {
            ASSERT(!"l->sk_udp");
            return;
        }
        l.sk_udp->send(rec.data(), rec.size(), l.remote_ip4, l.remote_port);
    }
    tr_.count_traffic(l, true, len, wire);
}

void link_receiver::legacy_link_recv(uint8_t* pkt, size_t len, struct link* l)
{
    if (!l->sa_legacy) {
        ASSERT(!"l->sa_legacy");
        return;
    }
    // Its own buffer: the dispatch may send, which uses legacy_buf_.
    bytes& rec = legacy_rx_;
    rec.assign(reinterpret_cast<const char*>(pkt), len);
    // Nine bytes are the 8-byte head plus one of payload, so an empty payload is never counted or
    // dispatched.
    if (!l->sa_legacy->unprotect(rec) || rec.size() < 9)
        return;
    size_t plen = rec.size() - 8;
    tr_.count_traffic(*l, false, plen, len);
    tunnel_dispatch(*l, SA_level_link, reinterpret_cast<uint8_t*>(rec.data()) + 8, plen);
}
