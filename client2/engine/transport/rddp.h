#pragma once

// Reliable datagrams inside a tunnel: numbered datagrams, cumulative
// acknowledgements that may ask for one in return, a send window, the
// newest unacknowledged datagram sent again every timeout, and delivery in
// order with datagrams that arrive early held back. Packets are big-endian
// 32-bit words: an optional acknowledgement word (0x40000000, or
// 0x60000000 when it asks for one back, | the next number expected), then
// an optional data word (0x20000000 when an acknowledgement is wanted |
// the number) followed by the datagram. Numbers are 29 bits wide. Loop
// thread only.

#include "common/msg.h"
#include "common/refcnt.h"
#include "events/evl.h"

#include <cstdint>
#include <map>

// The user of a session: takes delivered datagrams and carries packets.
class rddp_cb {
public:
    virtual ~rddp_cb() = default;
    // One datagram, in order.
    virtual void on_packet(const uint8_t* data, size_t len) = 0;
    // Carry this packet to the other side.
    virtual void send(const uint8_t* packet, size_t len) = 0;
};

class rddp_session : public evl_cb, public ref_counted {
public:
    // The creator holds the first reference, which close() releases.
    // `queue_max` bounds the bytes of the datagrams that are sent and not
    // acknowledged or not yet sent: a peer that never acknowledges must not
    // make the session keep whatever it is asked to send.
    rddp_session(evl& loop, rddp_cb* cb, uint32_t window, uint32_t timeout_ms, size_t queue_max);
    ~rddp_session() override;

    // The datagram's number, or 0 when it was refused: the session is
    // closed, or it would hold more than `queue_max` bytes with it.
    uint32_t send(const uint8_t* data, size_t len, bool want_ack);
    void on_recv(const uint8_t* packet, size_t len);
    // Forgets the user and releases the creator's reference; safe inside a
    // delivery, which then delivers nothing more.
    void close();

    bool closed() const { return cb_ == nullptr; }
    size_t unacked() const { return tx_unack_.size(); }
    size_t queued() const { return queue_.size(); }
    size_t held() const { return held_.size(); }
    uint32_t expected() const { return rx_next_; }
    // Bytes of the datagrams sent and not acknowledged or still queued.
    size_t pending_bytes() const { return pending_bytes_; }
    // Bytes of datagrams that send() takes now, all told.
    size_t room() const { return pending_bytes_ >= queue_max_ ? 0 : queue_max_ - pending_bytes_; }
    // True while datagram `n` (a number send() gave) waits to be sent or
    // acknowledged.
    bool unacknowledged(uint32_t n) const { return tx_unack_.count(n) || queue_.count(n); }
    // The number of the datagram sent last; 0 before the first.
    uint32_t last_number() const { return (tx_next_ - 1) & 0x1FFFFFFF; }

    // A datagram this far ahead of the expected one is not held: memory
    // stays bounded and the sender sends it again.
    static constexpr uint32_t hold_limit = 1024;

private:
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer& t) override;
    void transmit(uint32_t n, const bytes& d, bool want_ack);
    void arm();
    void refill();
    void deliver(const bytes& d);

    rddp_cb* cb_;
    uint32_t window_;
    size_t queue_max_;
    size_t pending_bytes_ = 0;
    uint32_t tx_next_ = 1;
    std::map<uint32_t, bytes> tx_unack_;
    std::map<uint32_t, bytes> queue_;
    uint32_t rx_next_ = 1;
    std::map<uint32_t, bytes> held_;
    bool ack_req_owed_ = false;
    bool ack_owed_ = false;
    bytes pkt_;
    evl_timer timer_{this};
};
