#pragma once

// The engine's UDP sockets. A `udp_sock` owns one bound IPv4 socket,
// watches it for reading and tells its user when datagrams wait; the user
// drains them a batch at a time (one recvmmsg for up to `batch`
// datagrams). Sends are queued into the socket's own buffers and leave
// together in one sendmmsg when the loop's turn ends, or at once when the
// queue is full, so a wake-up that sends many packets makes about one
// system call per `batch` of them and nothing is allocated per packet.
//
// Shared by the engine (its set of live sockets and the session socket) and
// by every UDP link that uses it; the last reference closes the socket.
// Loop thread only; the user may release the socket from inside its call.

#include "common/gauge.h"
#include "common/refcnt.h"
#include "events/evl.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

class udp_sock;

extern gauge udp_sock_gauge;

class udp_sock_cb {
public:
    virtual ~udp_sock_cb() = default;
    // The socket is readable: read it with `read_batch` until it returns
    // fewer than a full batch, or leave the rest for the next turn.
    virtual void on_udp_read(udp_sock& s) = 0;
};

class udp_sock final : public evl_cb, public ref_counted {
public:
    static constexpr size_t batch = 64;
    // The largest datagram read; longer ones arrive cut.
    static constexpr size_t max_datagram = 8192;

    struct datagram {
        uint8_t* data;
        uint32_t len;
        uint32_t ip;   // sender or destination, host order
        uint16_t port;
    };

    // Takes over `fd` (bound to ip:port) and watches it for reading. With a
    // `registry`, the socket is listed there until it goes.
    udp_sock(evl& loop, udp_sock_cb* user, int fd, uint32_t ip, uint16_t port,
             std::set<udp_sock*>* registry = nullptr);
    ~udp_sock() override;

    int fd() const { return ev_.sock; }
    uint32_t ip() const { return ip_; }
    uint16_t port() const { return port_; }

    // Reads up to `batch` datagrams; they stay valid (and writable in
    // place) until the next read_batch. Returns how many were read; 0 with
    // `err` 0 when none were waiting, -1 with `err` set on a failure.
    int read_batch(int& err);
    datagram& received(int i) { return rx_[i]; }

    // Queues a copy of the datagram for ip:port. False (nothing queued)
    // when it is longer than max_datagram or the socket is closed.
    bool send(const void* data, size_t len, uint32_t ip, uint16_t port);
    // Sends what is queued now.
    void flush();
    size_t queued() const { return tx_count_; }

    // What the socket did, for the benchmarks and the tests.
    struct counters {
        uint64_t read_calls = 0;
        uint64_t datagrams_read = 0;
        uint64_t send_calls = 0;
        uint64_t datagrams_sent = 0;
        uint64_t send_errors = 0;
    };
    const counters& count() const { return count_; }

private:
    void on_event(evl_sock& reg, uint32_t events) override;
    void on_timer(evl_timer&) override {}
    void on_turn_end(evl_turn_end& reg) override;

    evl_sock ev_{this};
    evl_turn_end flush_{this};
    udp_sock_cb* user_;
    uint32_t ip_;
    uint16_t port_;
    std::set<udp_sock*>* registry_;
    // One block for both directions' buffers, made once.
    std::unique_ptr<uint8_t[]> store_;
    datagram rx_[batch];
    datagram tx_[batch];
    size_t tx_count_ = 0;
    counters count_;
};
