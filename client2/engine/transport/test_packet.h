#pragma once

// The UDP probe test of one peer: does UDP pass the virtual adapter both
// ways with the addresses the peer has in its VPN domain? The test plays
// the peer itself. It injects into the peer's domain 50 probe packets that
// look as if the peer sent them, addressed to a socket bound to this
// client's address in the domain, and it sends 50 datagrams from a second
// socket to the peer's address, which the system routes into the adapter,
// where the domain's frame path hands them back here (on_tap_packet) before
// they would leave for the tunnel. One pair goes out every 20 ms; after at
// most 5 s the counts become result codes.
//
// Report text: u32 adapter status (the host's comparison of the adapter
// with what the domain expects, 0 when they match), a varint count and that
// many u16 codes:
//   1 both counts reached 50        3 not started (running, or no VPN entry)
//   4 a probe socket failed         5 at the deadline: some each way
//   6 no probe arrived, some datagrams were caught
//   7 some probes arrived, no datagram was caught
//   8 nothing either way            9 refused: IPv4 is off (Core.Bits 0x80)
// A test for a peer the engine does not know reports an empty text.
//
// The test is made with one reference for its maker; while it runs it holds
// one of its own, which it gives up once its report is handed over. It
// keeps a reference-counted receiver alive until then. The transport keeps
// the test made last as its current one (the one the frame paths reach) and
// stops every live test without a report when it goes. Loop thread only.

#include "client2/engine/transport/remote_test.h"
#include "common/msg.h"
#include "events/evl.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class peer_transport;
struct peer;

class test_packet : public remote_test_base, public evl_cb {
public:
    // The number of probe packets and of datagrams, their interval and the
    // deadline.
    static constexpr uint32_t probes = 50;
    static constexpr uint32_t interval_ms = 20;
    static constexpr uint32_t deadline_ms = 5000;
    static constexpr uint32_t ip4_off = 0x80; // Core.Bits

    // Reads the peer's client id, the first text of `description`; throws
    // parser::err when that text runs past it. Becomes the current test.
    test_packet(peer_transport& tun, remote_test_cb* receiver, const bytes& description);
    ~test_packet() override;

    void start() override;
    // A UDP packet read from the adapter (`packet` from its IPv4 header,
    // `len` bytes). True when it is one of this test's datagrams: the frame
    // path drops it.
    bool on_tap_packet(uint32_t src, uint16_t src_port, const uint8_t* packet, uint32_t len);
    // The engine goes: stops at once, without a report.
    void abandon();

    bool running() const { return running_; }
    const std::string& client_id() const { return client_id_; }

    void on_event(evl_sock& reg, uint32_t events) override;
    void on_timer(evl_timer& t) override;

private:
    void run();
    // A UDP socket bound to `ip`, any port; the bound address and port are
    // read back. False (nothing left open) on failure.
    bool bind_probe_socket(uint32_t ip, int& fd, uint32_t& bound_ip, uint16_t& port);
    // Injects the probe packet into the peer's domain as a packet of the
    // peer.
    void inject(peer& p);
    void send_datagram();
    void read_probes();
    // Both counts are complete: code 1.
    void check_done();
    void reset();
    // Hands the report to the receiver and gives up the test's own
    // reference; `empty` for a peer that is not known.
    void report(bool empty = false);

    peer_transport& tun_;
    remote_test_cb* receiver_;
    ref_counted* receiver_ref_ = nullptr; // the receiver's reference, when it is counted
    bool self_ref_ = false;               // the reference held while running
    std::string client_id_;

    int recv_fd_ = -1;
    int send_fd_ = -1;
    evl_sock recv_reg_{this};
    uint16_t recv_port_ = 0;
    uint16_t send_port_ = 0;
    uint32_t local_ip_ = 0;               // as the system bound the sockets
    uint32_t peer_ip_ = 0;                // where the datagrams go (the alias when the peer has one)
    std::array<uint8_t, 36> probe_{};
    std::array<uint8_t, 8> datagram_{};
    uint64_t probe_cookie_ = 0;
    uint64_t datagram_cookie_ = 0;
    uint32_t remaining_ = 0;
    uint32_t inbound_ = 0;
    uint32_t outbound_ = 0;
    bool running_ = false;
    evl_timer send_timer_{this, interval_ms};
    evl_timer deadline_{this, deadline_ms};
    uint32_t adapter_status_ = 0;
    std::vector<uint16_t> codes_;
};

// Where a peer's 0xE3 test reports: back to that peer as payload 0xE4
// (the report as a text), when the peer is still known.
class peer_test_reply : public ref_counted, public remote_test_cb {
public:
    peer_test_reply(peer_transport& tun, const std::string& peer_id) : tun_(tun), peer_id_(peer_id) {}
    void on_test_result(const bytes& report) override;

private:
    peer_transport& tun_;
    std::string peer_id_;
};
