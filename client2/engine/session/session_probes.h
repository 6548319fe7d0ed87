#pragma once

// The server session's side of the engine's UDP sockets and of its raw
// ICMP socket: server messages that come over UDP protected with the
// session keys, relay pongs, and the probes that the servers ask for to
// learn how this client is reached. Probe requests (25) send datagrams to
// consecutive ports with a TTL of their own, pings (26) are answered with
// the address the last datagram came from (27), echo requests (34) send
// echo probes whose answers come back as relay pongs (reported with 35),
// and ICMP probe requests (65) send an authenticated echo reply; one that
// reaches this client is reported (66).
//
// The sends of one request are paced by a loop timer (5 ms between ports,
// 20 ms between records and between echo probes), at most 4096 of them
// per request; requests that arrive meanwhile wait their turn. Loop thread
// only.

#include "client2/engine/transport/icmp_sock.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/shared/probe_msgs.h"
#include "common/msg.h"
#include "common/refcnt.h"
#include "events/evl.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>

class server_session;
class suite_ctx;
struct engine_ctx;

class session_probes : public evl_cb, public udp_session_cb, public icmp_sock_cb {
public:
    // `suite` is the session's key agreement (null between sessions).
    session_probes(engine_ctx& ctx, server_session& ses, const std::unique_ptr<suite_ctx>& suite);
    ~session_probes() override;
    session_probes(const session_probes&) = delete;
    session_probes& operator=(const session_probes&) = delete;

    // The login's UDP set-up: a raw ICMP socket when there is none yet. A
    // socket that cannot be made (no CAP_NET_RAW) only turns the ICMP probes
    // off.
    void open_icmp();
    bool has_icmp() const { return icmp_ != nullptr; }
    // Drops the sends still waiting (a new login, going offline).
    void stop();

    // The server messages (fields after the type byte). Malformed ones
    // throw parser::err, which ends the session.
    void on_udp_preq(parser& p);
    void on_udp_ping(parser& p);
    void on_t5_ereq(parser& p);
    void on_sl_preq(parser& p);

    // Every datagram of at least 9 bytes on an engine UDP socket: true when
    // it was a protected server message or a relay pong.
    bool on_session_datagram(udp_sock& s, uint8_t* data, size_t len, uint32_t ip, uint16_t port) override;
    void on_icmp_read(icmp_sock& s) override;

    // What waits, for the tests.
    size_t waiting_sends() const { return sends_.size(); }
    size_t waiting_pongs() const { return pongs_.size(); }

    static constexpr uint32_t max_sends_per_request = 4096;
    // Sends waiting from all requests together; a request beyond is dropped.
    static constexpr size_t max_waiting_sends = 4 * max_sends_per_request;
    static constexpr uint32_t port_gap_ms = 5;
    static constexpr uint32_t record_gap_ms = 20;
    // A relay pong that has not come by then is not waited for any longer.
    static constexpr uint32_t pong_life_ms = 60000;

private:
    // One datagram of a probe or echo request, and how long to wait after it.
    struct paced_send {
        uint32_t ip = 0;
        uint16_t port = 0;
        uint8_t ttl = 0;                      // probe requests: the record's TTL byte
        bool echo = false;
        uint32_t echo_id = 0;
        uint32_t echo_key = 0;
        std::shared_ptr<const bytes> payload; // probe requests
        uint32_t wait_ms = 0;
    };

    // Debug.Supress blocks the server's UDP probes (bit 4 online, 1 before).
    bool udp_probes_blocked() const;
    void queue(std::deque<paced_send>& batch);
    void send_next();
    void send_one(const paced_send& s);
    void on_udp_server_msg(uint8_t* data, size_t len, uint32_t ip, uint16_t port);
    void on_relay_pong(const uint8_t* data, size_t len, uint32_t ip, uint16_t port);
    void expire_pongs();
    const std::string& probe_key() const;
    void on_timer(evl_timer& t) override;
    void on_event(evl_sock&, uint32_t) override {}

    engine_ctx& ctx_;
    server_session& ses_;
    const std::unique_ptr<suite_ctx>& suite_;
    std::deque<paced_send> sends_;
    evl_timer pace_{this};
    // Probe key to the time its echo probe went out, and the same in the
    // order they went, for the expiry.
    std::map<uint32_t, uint32_t> pongs_;
    std::deque<std::pair<uint32_t, uint32_t>> pong_order_;
    icmp_sock* icmp_ = nullptr; // cleared by the socket when it goes
    ref_ptr<icmp_sock> icmp_ref_;
};
