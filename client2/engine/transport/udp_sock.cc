#include "client2/engine/transport/udp_sock.h"

#include "common/gauge.h"
#include "common/log.h"
#include "platform/socket.h"

#include <cstring>

gauge udp_sock_gauge("udp_sock");

udp_sock::udp_sock(evl& loop, udp_sock_cb* user, int fd, uint32_t ip, uint16_t port, std::set<udp_sock*>* registry)
    : evl_cb(loop), user_(user), ip_(ip), port_(port), registry_(registry),
      store_(new uint8_t[2 * batch * max_datagram])
{
    gauge_inc(udp_sock_gauge);
    for (size_t i = 0; i < batch; ++i) {
        rx_[i] = {store_.get() + i * max_datagram, 0, 0, 0};
        tx_[i] = {store_.get() + (batch + i) * max_datagram, 0, 0, 0};
    }
    ev_.sock = fd;
    ev_.interest = EVL_read;
    if (fd >= 0) {
        if (int err = loop.sock_watch(ev_))
            log_printf("udp: watch %d: %s\n", fd, strerror(err));
    }
    if (registry_)
        registry_->insert(this);
}

udp_sock::~udp_sock()
{
    flush();
    if (registry_)
        registry_->erase(this);
    loop().sock_unwatch(ev_);
    if (ev_.sock >= 0)
        sk_close(ev_.sock);
    gauge_dec(udp_sock_gauge);
}

void udp_sock::on_event(evl_sock& reg, uint32_t)
{
    if (!ASSERT(&reg == &ev_))
        return;
    // The user may release the last reference while it reads.
    ref_ptr<udp_sock> hold(this);
    user_->on_udp_read(*this);
}

int udp_sock::read_batch(int& err)
{
    err = 0;
    if (ev_.sock < 0)
        return 0;
    sk_dgram d[batch];
    for (size_t i = 0; i < batch; ++i)
        d[i] = {rx_[i].data, static_cast<uint32_t>(max_datagram), 0, 0, 0};
    int n = sk_recv_batch(ev_.sock, d, static_cast<int>(batch), err);
    count_.read_calls++;
    if (n <= 0) {
        if (n == 0 && sk_would_block(err))
            err = 0;
        return n;
    }
    for (int i = 0; i < n; ++i) {
        rx_[i].len = d[i].len;
        rx_[i].ip = d[i].ip;
        rx_[i].port = d[i].port;
    }
    count_.datagrams_read += static_cast<uint64_t>(n);
    return n;
}

bool udp_sock::send(const void* data, size_t len, uint32_t ip, uint16_t port)
{
    if (ev_.sock < 0 || len > max_datagram)
        return false;
    if (tx_count_ == batch)
        flush();
    datagram& d = tx_[tx_count_++];
    std::memcpy(d.data, data, len);
    d.len = static_cast<uint32_t>(len);
    d.ip = ip;
    d.port = port;
    if (tx_count_ == batch)
        flush();
    else if (!flush_.pending())
        loop().at_turn_end(flush_);
    return true;
}

void udp_sock::flush()
{
    size_t done = 0;
    while (done < tx_count_) {
        sk_dgram d[batch];
        size_t n = tx_count_ - done;
        for (size_t i = 0; i < n; ++i) {
            const datagram& g = tx_[done + i];
            d[i] = {g.data, g.len, g.len, g.ip, g.port};
        }
        int err = 0;
        int sent = sk_send_batch(ev_.sock, d, static_cast<int>(n), err);
        count_.send_calls++;
        if (sent <= 0) {
            // A datagram the system refuses (a full buffer, an unreachable
            // address reported late) is lost as UDP may lose it; the rest
            // of the batch still goes.
            count_.send_errors++;
            done++;
            continue;
        }
        count_.datagrams_sent += static_cast<uint64_t>(sent);
        done += static_cast<size_t>(sent);
    }
    tx_count_ = 0;
}

void udp_sock::on_turn_end(evl_turn_end&) { flush(); }
