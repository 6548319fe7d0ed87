/*
 * Numbers outgoing datagrams, keeps a copy of each until the peer's cumulative acknowledgement
 * passes it, and puts incoming ones back in order. send() transmits at once while the window has
 * room and queues otherwise; on_recv() frees acknowledged copies, delivers data, then answers with
 * a resend, queued datagrams or a bare acknowledgement. Data leaves through transmit(), which
 * takes owed acknowledgements along. Callbacks may call close(), so cb_ is tested again wherever
 * more work follows one.
 */
#include "client2/engine/transport/rddp.h"

#include "common/log.h"

#include <algorithm>

namespace {

constexpr uint32_t number_mask = 0x1FFFFFFF;
constexpr uint32_t type_ack = 0x40000000;
constexpr uint32_t type_ack_req = 0x60000000;
constexpr uint32_t flag_want_ack = 0x20000000;

uint32_t word_at(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

rddp_session::rddp_session(evl& loop, rddp_cb* cb, uint32_t window, uint32_t timeout_ms, size_t queue_max)
    : evl_cb(loop), cb_(cb), window_(window ? window : 1), queue_max_(queue_max)
{
    timer_.interval = timeout_ms ? timeout_ms : 1;
}

rddp_session::~rddp_session()
{
    ASSERT(!cb_);
    loop().timer_cancel(timer_);
}

void rddp_session::close()
{
    if (!ASSERT(cb_))
        return;
    cb_ = nullptr;
    loop().timer_cancel(timer_);
    // Comes last, since it may destroy the session.
    release();
}

void rddp_session::arm()
{
    loop().timer_cancel(timer_);
    loop().timer_set(timer_);
}

uint32_t rddp_session::send(const uint8_t* data, size_t len, bool want_ack)
{
    // The min keeps the subtraction from wrapping: with a limit of 1000 and 900 bytes pending, 100
    // more are taken and 101 refused.
    if (!cb_ || len > queue_max_ - std::min(queue_max_, pending_bytes_))
        return 0;
    const uint32_t n = tx_next_++ & number_mask;
    bytes d(reinterpret_cast<const char*>(data), len);
    pending_bytes_ += len;
    // Datagrams already queued go first even when the window has room, so numbers leave in order.
    if (tx_unack_.size() < window_ && queue_.empty())
        transmit(n, d, want_ack);
    else
        queue_[n] = std::move(d);
    return n;
}

void rddp_session::transmit(uint32_t n, const bytes& d, bool want_ack)
{
    pkt_.clear();
    // With 5 expected, the packet starts with 0x40000005, or 0x60000005 when an acknowledgement is
    // asked back.
    if (ack_req_owed_)
        msg_put_u32(pkt_, type_ack_req | rx_next_);
    else if (ack_owed_)
        msg_put_u32(pkt_, type_ack | rx_next_);
    ack_req_owed_ = ack_owed_ = false;
    msg_put_u32(pkt_, (want_ack ? flag_want_ack : 0) | n);
    pkt_ += d;
    tx_unack_[n] = d;
    arm();
    cb_->send(reinterpret_cast<const uint8_t*>(pkt_.data()), pkt_.size());
}

void rddp_session::deliver(const bytes& d)
{
    cb_->on_packet(reinterpret_cast<const uint8_t*>(d.data()), d.size());
}

void rddp_session::on_recv(const uint8_t* packet, size_t len)
{
    if (!cb_)
        return;
    // Keeps the object alive until the return when a callback closes the session and so drops the
    // creator's reference.
    ref_ptr<rddp_session> hold(this);
    ack_req_owed_ = ack_owed_ = false;
    bool got_ack = false, got_ack_req = false;
    size_t at = 0;
    while (len - at >= 4) {
        const uint32_t w = word_at(packet + at);
        at += 4;
        const uint32_t type = w >> 29;
        const uint32_t n = w & number_mask;
        if (type == 2 || type == 3) {
            // With 3, 4 and 5 outstanding, an acknowledgement of 5 frees 3 and 4 and keeps 5.
            while (!tx_unack_.empty() && tx_unack_.begin()->first < n) {
                pending_bytes_ -= tx_unack_.begin()->second.size();
                tx_unack_.erase(tx_unack_.begin());
                arm();
            }
            (type == 3 ? got_ack_req : got_ack) = true;
            continue;
        }
        if (type >= 4)
            continue;
        // A data word: the rest is its datagram.
        ack_owed_ = ack_owed_ || type == 1;
        bytes d(reinterpret_cast<const char*>(packet + at), len - at);
        at = len;
        if (n == rx_next_) {
            // Advanced before delivery, so a send() from the callback already acknowledges this
            // datagram if one is owed.
            rx_next_++;
            deliver(d);
            if (!cb_)
                return;
            while (!held_.empty() && held_.begin()->first == rx_next_) {
                bytes next = std::move(held_.begin()->second);
                held_.erase(held_.begin());
                rx_next_++;
                deliver(next);
                if (!cb_)
                    return;
            }
        } else if (n > rx_next_ && n - rx_next_ <= hold_limit) {
            auto [it, fresh] = held_.emplace(n, std::move(d));
            (void)it;
            // Asks on the first datagram held and on a repeated one. With 5 expected and 7
            // arriving, the request names 5, and the sender transmits 5 again without waiting for
            // its timer.
            if (!fresh || held_.size() == 1)
                ack_req_owed_ = true;
        }
        break;
    }
    if (got_ack_req) {
        // A request that overtook the acknowledgement of everything sent is
        // ordinary on a reordering path: nothing is left to send again.
        if (!tx_unack_.empty()) {
            auto first = tx_unack_.begin();
            bytes d = first->second;
            transmit(first->first, d, true);
        }
        return;
    }
    if (got_ack) {
        refill();
        return;
    }
    if (ack_req_owed_ || ack_owed_) {
        pkt_.clear();
        msg_put_u32(pkt_, (ack_req_owed_ ? type_ack_req : type_ack) | rx_next_);
        ack_req_owed_ = ack_owed_ = false;
        cb_->send(reinterpret_cast<const uint8_t*>(pkt_.data()), pkt_.size());
    }
}

void rddp_session::refill()
{
    while (cb_ && tx_unack_.size() < window_ && !queue_.empty()) {
        auto first = queue_.begin();
        // With a window of 4, one outstanding and five queued, three go out and only the third
        // asks for an acknowledgement.
        const bool last = tx_unack_.size() + 1 >= window_ || queue_.size() == 1;
        const uint32_t n = first->first;
        bytes d = std::move(first->second);
        queue_.erase(first);
        transmit(n, d, last);
        if (last)
            break;
    }
}

void rddp_session::on_timer(evl_timer&)
{
    loop().timer_cancel(timer_);
    if (tx_unack_.empty() || !cb_)
        return;
    // The newest is enough: if an earlier one was lost, the receiver holds this one and its
    // request names the first missing number.
    auto newest = std::prev(tx_unack_.end());
    bytes d = newest->second;
    transmit(newest->first, d, true);
}
