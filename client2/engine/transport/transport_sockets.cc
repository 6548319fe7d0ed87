// The engine's sockets as the peer transport meets them: the datagrams of
// its UDP sockets, sorted by their first word, and the frames of TCP
// sockets that carry links. The tunnel packets of one read are checked and
// decrypted together (crypto/seal_batch.h) before any of them is handled;
// the handling then goes datagram by datagram, in the order they came.

#include "client2/engine/transport/peer_transport.h"

#include "clisrv/pkt_protect.h"
#include "common/log.h"
#include "crypto/seal_batch.h"

#include <arpa/inet.h>

#include <algorithm>

namespace {

// The smallest datagram that is sorted at all: the first word, the second
// and one byte.
constexpr uint32_t min_datagram = 9;

// "a.b.c.d:port", formatted on the stack: drops are counted even when
// they are not logged, and must cost no allocation.
struct addr_text {
    addr_text(uint32_t ip, uint16_t port)
    {
        snprintf(s, sizeof s, "%u.%u.%u.%u:%u", ip >> 24, ip >> 16 & 255, ip >> 8 & 255, ip & 255, port);
    }
    const char* c_str() const { return s; }
    char s[24];
};

} // namespace

udp_sock* peer_transport::open_udp_socket(int fd, uint32_t ip, uint16_t port)
{
    udp_current_ = ref_ptr<udp_sock>::adopt(new udp_sock(loop(), this, fd, ip, port, &udp_socks_));
    return udp_current_.get();
}

udp_sock* peer_transport::find_udp_socket(uint32_t ip, uint16_t port) const
{
    for (udp_sock* s : udp_socks_)
        if (s->ip() == ip && s->port() == port)
            return s;
    return nullptr;
}

void peer_transport::on_udp_read(udp_sock& s)
{
    // One wake-up drains at most a few batches, so one busy socket does not
    // starve the rest of the loop; what is left is read at the next turn.
    for (int round = 0; round < 4; ++round) {
        int err = 0;
        int n = s.read_batch(err);
        if (n < 0) {
            log_printf("udp: recvfrom() failed, %d\n", err);
            return;
        }
        open_received(s, n);
        if (!s.more())
            return;
    }
}

void peer_transport::open_received(udp_sock& s, int n)
{
    constexpr int chunk = static_cast<int>(udp_sock::batch);
    for (int at = 0; at < n; at += chunk) {
        const int k = std::min(n - at, chunk);
        // First what the crypto needs, without changing any state: the
        // handling of an earlier packet may change SAs and links, which
        // link_packet checks again when each packet's turn comes.
        link_receiver::rx_opened opened[chunk];
        int job_of[chunk];
        seal_job jobs[chunk];
        bool ok[chunk];
        size_t count = 0;
        const uint32_t now = loop().now_ms();
        for (int i = 0; i < k; ++i) {
            job_of[i] = -1;
            udp_sock::datagram& d = s.received(at + i);
            if (d.len < min_datagram)
                continue;
            auto it = link_map_.find(pkt_get_u32(reinterpret_cast<const char*>(d.data)));
            if (it == link_map_.end())
                continue;
            struct link& l = *it->second;
            if (!l.t || l.t->owner.legacy() || l.kind == LINK_T_server || l.kind == LINK_T_mobile)
                continue;
            tunnel& t = *l.t;
            const uint16_t spi = static_cast<uint16_t>(d.data[8] << 8 | d.data[9]);
            const tun_sa* sa = spi ? t.sec_i.find(spi) : l.sa_in.get();
            if (!sa || !tun_seal_queue::takes(*sa))
                continue;
            const size_t m = sa->mac.tag_len();
            if (d.len < 10 + m)
                continue;
            const size_t plen = d.len - 10 - m;
            const bool enc = sa->encrypts();
            if (enc && (plen < 32 || plen % 16))
                continue;
            const bool allowed = rate_limiter_allow(t.rx_limiter, d.len, now);
            opened[i] = {sa, sa->serial, false, enc, allowed};
            if (!allowed) {
                job_of[i] = -2;
                continue;
            }
            uint8_t* payload = d.data + 10;
            seal_job& j = jobs[count];
            j.cbc = {sa->schedule(), payload + plen - 16, payload, payload, enc ? (plen - 16) / 16 : 0};
            j.mac = {sa->mac.batch_key(), d.data, d.len - m, d.data + d.len - m, m};
            job_of[i] = static_cast<int>(count++);
        }
        crypto_pool_.open(jobs, count, ok);
        for (int i = 0; i < k; ++i) {
            udp_sock::datagram& d = s.received(at + i);
            last_udp_ip_ = d.ip;
            last_udp_port_ = d.port;
            if (d.len < min_datagram) {
                drops_.log(drop_reason::udp_short, loop().now_ms(), "udp: %d bytes from %s, too short\n",
                           static_cast<int>(d.len), addr_text(d.ip, d.port).c_str());
                continue;
            }
            if (udp_session_ && udp_session_->on_session_datagram(s, d.data, d.len, d.ip, d.port))
                continue;
            const uint32_t w1 = pkt_get_u32(reinterpret_cast<const char*>(d.data));
            auto it = link_map_.find(w1);
            if (it == link_map_.end()) {
                drops_.log(drop_reason::udp_unknown_tid, loop().now_ms(), "udp: %d bytes from %s, unknown tid %08x\n",
                           static_cast<int>(d.len), addr_text(d.ip, d.port).c_str(), w1);
                continue;
            }
            if (job_of[i] == -1) {
                receiver_.on_link_packet(d.data, d.len, it->second.get());
                continue;
            }
            if (job_of[i] >= 0)
                opened[i].mac_ok = ok[job_of[i]];
            receiver_.link_packet(d.data, d.len, it->second.get(), &opened[i]);
        }
    }
}

void peer_transport::on_tcp_sock_connected(tcp_sock& s) { s.state = TCPS_connected; }

void peer_transport::on_tcp_sock_closed(tcp_sock& s)
{
    ref_ptr<tcp_sock> hold(&s);
    s.close();
    if (struct link* l = s.carried) {
        s.carried = nullptr;
        if (tunnel* t = l->t) {
            delete_link_obj(l);
            set_tunnel(t);
        }
    }
}

void peer_transport::on_tcp_pong(tcp_sock& s, bytes& frame)
{
    log_printf("tcp: sk %lu.%lu, %zu bytes of an echo test\n", static_cast<unsigned long>(s.id.first),
               static_cast<unsigned long>(s.id.second), frame.size());
}

void peer_transport::on_tcp_link_frame(tcp_sock& s, bytes& frame)
{
    if (struct link* l = s.carried)
        receiver_.on_link_packet(reinterpret_cast<uint8_t*>(frame.data()), frame.size(), l);
}
