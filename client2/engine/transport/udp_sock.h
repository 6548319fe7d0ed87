#pragma once

// The engine's UDP sockets. A `udp_sock` owns one bound IPv4 socket,
// watches it for reading and tells its user when datagrams wait; the user
// drains them a batch at a time (one recvmmsg per read_batch). Sends are
// queued into the socket's own buffers and leave together in one sendmmsg
// when the loop's turn ends, or at once when the queue is full, so a
// wake-up that sends many packets makes about one system call per `batch`
// of them and nothing is allocated per packet.
//
// Where the kernel offers it (udp_offload_probe) the socket uses UDP
// segmentation offload both ways: queued datagrams of one size to one
// address leave as one UDP_SEGMENT run, and coalesced runs that arrive
// (UDP_GRO) are cut into their datagrams before the user sees them. A
// process-wide switch (set_offload) turns both off for the tests and the
// benchmarks; so does TARNELL_UDP_OFFLOAD=0 in the environment.
//
// A queued datagram may still be sealed in place: its writer fills a slot
// (tx_slot, tx_commit) and names a `udp_tx_sealer`, which the socket calls
// before anything of its queue leaves.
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
    // The socket is readable: read it with `read_batch` while `more` says
    // the last read filled its buffers, or leave the rest for the next turn.
    virtual void on_udp_read(udp_sock& s) = 0;
};

// Finishes datagrams that wait in a socket's queue (encrypts and signs
// them in one batch) before the socket sends them.
class udp_tx_sealer {
public:
    virtual void seal_pending() = 0;

protected:
    ~udp_tx_sealer() = default;
};

class udp_sock final : public evl_cb, public ref_counted {
public:
    static constexpr size_t batch = 64;
    // The largest datagram read; longer ones arrive cut.
    static constexpr size_t max_datagram = 8192;
    // With receive offload: buffers per read, each room for a whole run.
    static constexpr size_t gro_buffers = 16;
    static constexpr size_t gro_buffer = 65536;
    // The most datagrams one read_batch returns.
    static constexpr size_t max_received = gro_buffers * 64;
    // The distance between two datagram slots of the send queue (and of a
    // read without receive offload): room for max_datagram, skewed by an
    // odd number of cache lines. A batch's packets are sealed side by side,
    // one AES lane each; at a stride of a power of two every lane's block
    // would fall in the same cache set and alias the others' stores within
    // a page, which made the sealing ten times slower than the same work on
    // scattered packets.
    static constexpr size_t slot_stride = max_datagram + 5 * 64;
    static_assert(slot_stride % 64 == 0 && slot_stride / 64 % 2 == 1);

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

    // Reads what waits, at most one recvmmsg; the datagrams stay valid (and
    // writable in place) until the next read_batch. Returns how many were
    // read; 0 with `err` 0 when none were waiting, -1 with `err` set on a
    // failure.
    int read_batch(int& err);
    datagram& received(int i) { return rx_[i]; }
    // The last read filled every buffer it had: more may wait.
    bool more() const { return more_; }

    // Queues a copy of the datagram for ip:port. False (nothing queued)
    // when it is longer than max_datagram or the socket is closed.
    bool send(const void* data, size_t len, uint32_t ip, uint16_t port);
    // Room for the next queued datagram (max_datagram bytes), written in
    // place and queued by tx_commit; null when the socket is closed. A
    // `sealer` given to tx_commit runs before the queue leaves.
    uint8_t* tx_slot();
    void tx_commit(size_t len, uint32_t ip, uint16_t port, udp_tx_sealer* sealer = nullptr);
    // Stops calling `s` (its owner goes).
    void forget_sealer(const udp_tx_sealer* s)
    {
        if (sealer_ == s)
            sealer_ = nullptr;
    }
    // Sends what is queued now.
    void flush();
    size_t queued() const { return tx_count_; }

    // Off: plain sendmmsg and recvmmsg on sockets made from now on, even
    // where the kernel offers segmentation offload.
    static void set_offload(bool on);
    bool gso() const { return gso_; }
    bool gro() const { return gro_; }

    // What the socket did, for the benchmarks and the tests.
    struct counters {
        uint64_t wakeups = 0;        // read readiness reported by the loop
        uint64_t read_calls = 0;
        uint64_t datagrams_read = 0;
        uint64_t runs_read = 0;      // coalesced runs among them (receive offload)
        uint64_t send_calls = 0;
        uint64_t datagrams_sent = 0;
        uint64_t send_errors = 0;
    };
    const counters& count() const { return count_; }

private:
    void on_event(evl_sock& reg, uint32_t events) override;
    void on_timer(evl_timer&) override {}
    void on_turn_end(evl_turn_end& reg) override;
    int send_some(size_t done, int& err);

    evl_sock ev_{this};
    evl_turn_end flush_{this};
    udp_sock_cb* user_;
    uint32_t ip_;
    uint16_t port_;
    std::set<udp_sock*>* registry_;
    bool gso_ = false;
    bool gro_ = false;
    bool more_ = false;
    // Runs are joined only up to this segment size: a kernel refuses
    // segments longer than the path's MTU.
    uint32_t gso_limit_ = 65507;
    udp_tx_sealer* sealer_ = nullptr;
    // One block for the receive buffers, one for the send queue, made once.
    std::unique_ptr<uint8_t[]> rx_store_;
    std::unique_ptr<uint8_t[]> tx_store_;
    datagram rx_[max_received];
    datagram tx_[batch];
    size_t tx_count_ = 0;
    counters count_;
};
