// The engine's sockets as the peer transport meets them: the datagrams of
// its UDP sockets, sorted by their first word, and the frames of TCP
// sockets that carry links.

#include "client2/engine/transport/peer_transport.h"

#include "clisrv/pkt_protect.h"
#include "common/log.h"

#include <arpa/inet.h>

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
        for (int i = 0; i < n; ++i) {
            udp_sock::datagram& d = s.received(i);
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
            on_link_packet(d.data, d.len, it->second.get());
        }
        if (n < static_cast<int>(udp_sock::batch))
            return;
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
        on_link_packet(reinterpret_cast<uint8_t*>(frame.data()), frame.size(), l);
}
