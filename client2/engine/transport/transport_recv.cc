// The receive path of every link: the receive limiter, the SA by SPI, the
// 64-packet replay window, the MAC, decryption and padding, inflation,
// promotion of new SAs, then the payload dispatch. Packets are checked and
// unprotected in place, in the buffer they arrived in.

#include "client2/engine/transport/link_receiver.h"

#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/transport/tun_replay.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/transport/peer_directory.h"
#include "client2/engine/store/engine_config.h"
#include "clisrv/pkt_protect.h"
#include "common/log.h"
#include "crypto/cipher.h"

#include <cstring>

namespace {

constexpr size_t block = 16;
constexpr size_t inflate_max = 8192;
// Peers from this protocol number on never speak tunnel protocol 1.
constexpr uint32_t proto1_last = 38;

uint32_t get_u32(const uint8_t* p) { return pkt_get_u32(reinterpret_cast<const char*>(p)); }

// True when this client's id sorts before the peer's: bytewise over the
// shorter length, the shorter first when one is a prefix of the other.
bool sorts_before(const std::string& a, const std::string& b) { return a < b; }

// Clears the window bits of the numbers that leave it when the top moves
// from `old_top` to `new_top` (new_top > old_top).
uint64_t slide(uint64_t map, uint32_t old_top, uint32_t new_top)
{
    if (new_top < 64)
        return map;
    uint32_t new_low = new_top - 63;
    uint32_t old_low = old_top < 64 ? 0 : old_top - 63;
    if (old_top < new_low)
        return 0;
    for (uint32_t n = old_low; n != new_low; ++n)
        map &= ~(uint64_t(1) << (n % 64));
    return map;
}

} // namespace

bool replay_seen(uint32_t top, uint64_t map, uint32_t seq)
{
    if (seq == top)
        return true;
    if (seq < top)
        return top - seq > 63 || (map >> (seq % 64) & 1);
    return false;
}

bool replay_accept(uint32_t& top, uint64_t& map, uint32_t seq)
{
    if (seq > top) {
        map = slide(map, top, seq);
        top = seq;
    } else if (top - seq > 63) {
        return false;
    }
    uint64_t bit = uint64_t(1) << (seq % 64);
    if (map & bit)
        return false;
    map |= bit;
    return true;
}

link_receiver::link_receiver(evl& loop, peer_transport& tr) : tr_(tr), loop_(loop), rx_zip_(new uint8_t[inflate_max]) {}

void link_receiver::exchange_new_sa_used(tunnel& t, uint16_t spi)
{
    if (t.xhg.type() && spi == t.xhg.spi_x()) {
        log_printf("xhg: new_sa_used\n");
        t.xhg.complete();
        return;
    }
    log_printf("xhg: new_sa_used, for completed exchange\n");
}

void link_receiver::on_link_packet(uint8_t* pkt, size_t len, struct link* lp) { link_packet(pkt, len, lp, nullptr); }

void link_receiver::link_packet(uint8_t* pkt, size_t len, struct link* lp, const rx_opened* opened)
{
    ref_ptr<struct link> hold(lp);
    struct link& l = *lp;
    if (!l.t) {
        ASSERT(!"l->t");
        return;
    }
    tunnel& t = *l.t;
    peer& p = t.owner;
    const uint32_t now = loop().now_ms();
    if (opened ? !opened->allowed : !rate_limiter_allow(t.rx_limiter, static_cast<uint32_t>(len), now)) {
        tr_.drops().log(drop_reason::per_tunnel, now, "tun: oops! per tunnel\n");
        return;
    }
    if (p.legacy()) {
        legacy_link_recv(pkt, len, lp);
        return;
    }
    const bool via_server = l.kind == LINK_T_server || l.kind == LINK_T_mobile;
    const size_t hl = via_server ? 6 : 10;
    if (len < hl)
        return;
    const uint32_t seq = get_u32(pkt + hl - 6);
    const uint16_t spi = static_cast<uint16_t>(pkt[hl - 2] << 8 | pkt[hl - 1]);
    tun_sa* sa = nullptr;
    if (spi) {
        sa = t.sec_i.find(spi);
        if (!sa) {
            tr_.drops().log(drop_reason::unknown_spi, now, ">>> spi %04x, unknown !\n", spi);
            return;
        }
    } else {
        sa = l.sa_in.get();
    }

    uint32_t level = SA_level_none;
    uint8_t* payload = pkt + hl;
    size_t plen = len - hl;
    bool gap = false;
    const uint32_t old_top = t.rx_top;
    if (!sa && opened && opened->mac_ok) {
        // Opened by a receive batch under a link SA that an earlier packet
        // of the same read has since retired.
        log_printf("tun: packet opened under a replaced sa, dropped\n");
        return;
    }
    if (!sa) {
        // Unchecked packets are what a tunnel carries before it has keys;
        // once it holds an inbound SA, one would let anybody on the path
        // speak for the peer.
        if (t.sec_i.c) {
            tr_.drops().log(drop_reason::unchecked, now, "tun: unchecked packet on a keyed tunnel, peer %s\n",
                            p.id.c_str());
            return;
        }
    } else {
        // The first packet under a new SA promotes it; its numbers start
        // again, so it is checked against a fresh window once its MAC holds.
        // Number 0 is never sent under an SA (the sender's first is 1), so
        // it is a replay whatever the window says; a fresh window would
        // take it and let it promote the SA.
        const bool promote = sa == t.sec_i.n.get() || (sa == t.sec_i.c.get() && (t.sec_i.o || t.link_sa));
        if (seq == 0 || (!promote && replay_seen(t.rx_top, t.rx_map, seq))) {
            tr_.drops().log(drop_reason::duplicate, now, "tun: duplicate seqno !!\n");
            return;
        }
        const size_t m = sa->mac.tag_len();
        if (len < m)
            return;
        // A receive batch may have checked (and, when its MAC held,
        // decrypted) the packet already, under the SA it had then.
        const bool checked = opened && opened->sa == sa && opened->serial == sa->serial &&
                             opened->decrypted == sa->encrypts();
        if (opened && !checked && opened->mac_ok) {
            log_printf("tun: packet opened under a replaced sa, dropped\n");
            return;
        }
        if (checked ? !opened->mac_ok : (len < hl + m || !sa->mac.check(pkt, len - m, pkt + len - m))) {
            mac_fallback(pkt, len, l);
            return;
        }
        p.authenticated = 1;
        if (promote) {
            t.rx_top = 0;
            t.rx_map = 0;
        }
        gap = seq > t.rx_top + 1;
        if (!replay_accept(t.rx_top, t.rx_map, seq)) {
            tr_.drops().log(drop_reason::duplicate, now, "tun: duplicate seqno !!\n");
            return;
        }
        plen = len - hl - m;
        if (sa->encrypts()) {
            if (plen < 2 * block) {
                tr_.drops().log(drop_reason::too_short, now, "tun: too short !! (%d, %d)\n", static_cast<int>(plen),
                                32);
                return;
            }
            if (plen % block) {
                tr_.drops().log(drop_reason::invalid_size, now, "tun: invalid size !!\n");
                return;
            }
            if (!checked) {
                const uint8_t* iv = payload + plen - block;
                sa->cipher->cbc_decrypt(payload, payload, (plen - block) / block, iv);
            }
            plen -= block;
            size_t k = payload[plen - 1];
            if (k < 1 || k > block) {
                tr_.drops().log(drop_reason::pad_size, now, "tun: invalid pad size !!\n");
                return;
            }
            for (size_t i = plen - k; i < plen - 1; ++i)
                if (payload[i]) {
                    tr_.drops().log(drop_reason::pad_byte, now, "tun: invalid pad byte !!\n");
                    return;
                }
            plen -= k;
        }
        if (sa->compresses()) {
            if (plen == 0)
                return;
            if (payload[0] == 1) {
                payload++;
                plen--;
            } else if (payload[0] == 2) {
                size_t out = 0;
                if (!zip_.inflate(payload + 1, plen - 1, rx_zip_.get(), inflate_max, out))
                    return;
                payload = rx_zip_.get();
                plen = out;
            } else {
                return;
            }
        }
        level = sa->level;
        if (promote) {
            log_printf("tun: promoting new sa\n");
            t.sec_i.promote();
            t.sec_o.promote();
            for (const ref_ptr<struct link>& x : t.links) {
                x->sa_in.reset();
                x->sa_out.reset();
            }
            t.link_sa = 0;
            if (t.sec_i.c) {
                t.options = t.sec_i.c->options;
                t.level = t.sec_i.c->level;
            }
            ctx_->peers.mark_changed(p);
            exchange_new_sa_used(t, spi);
        }
    }

    tr_.count_traffic(l, false, plen, len);
    tunnel_dispatch(l, level, payload, plen);

    if (gap && l.t && l.active && l.peer_loss_report) {
        log_printf("tun: %s, sending ka because of possible rx loss, want %lu, have %lu\n", p.id.c_str(),
                   static_cast<unsigned long>(old_top + 1), static_cast<unsigned long>(seq));
        tr_.keepalive().send_link_ka(l);
    }
}

// A MAC that does not hold may come from a peer that still speaks tunnel
// protocol 1 and was taken for protocol 2: its link SAs then use
// HMAC-SHA-1 keys from the key material.
void link_receiver::mac_fallback(const uint8_t* pkt, size_t len, struct link& l)
{
    tunnel& t = *l.t;
    peer& p = t.owner;
    if (p.last_proto >= proto1_last || (server_flags_ & 1))
        return;
    if (p.authenticated || p.proto != 2 || l.keymat.size() < 84 || len < 12) {
        tr_.drops().log(drop_reason::invalid_mac, loop().now_ms(), "tun: invalid mac !!\n");
        return;
    }
    const bool first = sorts_before(ctx_->cfg.username, p.id);
    const size_t at = first ? 32 : 84;
    if (l.keymat.size() < at + 20) {
        tr_.drops().log(drop_reason::invalid_mac, loop().now_ms(), "tun: invalid mac !!\n");
        return;
    }
    tun_mac mac;
    mac.set(tun_mac::sha1, l.keymat.data() + at, 20, 12);
    if (!mac.check(pkt, len - 12, pkt + len - 12)) {
        tr_.drops().log(drop_reason::invalid_mac, loop().now_ms(), "tun: invalid mac !!\n");
        return;
    }
    p.authenticated = 1;
    p.proto = 1;
    log_printf("tun: fallback to v2 suite\n");
    tr_.exchange_end(t);
    std::vector<ref_ptr<struct link>> links = t.links;
    for (const ref_ptr<struct link>& x : links)
        if (x->t == &t)
            tr_.add_link(x.get(), &x->keymat, false);
}
