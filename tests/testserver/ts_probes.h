#pragma once

// The test control server's probes of its clients: probe requests (25),
// pings (26) over the control connection or over UDP protected with the
// connection's session keys, echo requests (34) whose probes come to the
// server's own UDP socket and are answered with relay pongs as a relay
// would, ICMP probe requests (65), and TCP echo requests (53) whose
// connections come to the server's own TCP echo responder. What the
// clients answer (27, 35, 54, 66) is in the server's `received` like every
// other message; the readers below take those apart, and the discovery's
// (24) address and flags.
//
// The UDP socket and the echo responder are opened on the server's address
// at first use. Every datagram the UDP socket gets is kept with the TTL it
// arrived with. The responder reads a connection's 4-byte cookie and
// answers it in one write with the answer its request named, or holds the
// connection without a word for a request that named none; it keeps what
// happened to each connection. Loop thread only.

#include "client2/shared/probe_msgs.h"
#include "common/msg.h"
#include "events/evl.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class test_control_server;
struct ts_received;

// What the client said in msg_disc.
struct ts_disc {
    uint32_t ip = 0;
    uint16_t port = 0;
    uint32_t flags = 0;
};
bool ts_read_disc(const ts_received& m, ts_disc& out);

// msg_udp_pong: the ping's id and the address the client saw it come from.
struct ts_udp_pong {
    uint32_t id = 0;
    uint32_t ip = 0;
    uint16_t port = 0;
};
bool ts_read_udp_pong(const ts_received& m, ts_udp_pong& out);
// msg_relay_pong: the probe key and the round trip in ms.
bool ts_read_relay_pong(const ts_received& m, uint32_t& key, uint32_t& rtt);
// msg_t23_sl_pref: the received probe's payload.
bool ts_read_sl_pref(const ts_received& m, bytes& payload);
// msg_tcp_pong: the answer the client got and the round trip in ms.
bool ts_read_tcp_pong(const ts_received& m, uint32_t& answer, uint32_t& rtt);

class ts_probes : public evl_cb {
public:
    ts_probes(test_control_server& server, uint32_t address, evl& loop);
    ~ts_probes() override;
    ts_probes(const ts_probes&) = delete;
    ts_probes& operator=(const ts_probes&) = delete;

    // The server's UDP socket, opened on first use; 0 when it cannot be.
    uint16_t udp_port();

    // To every open connection over the control connection.
    void send_preq(const std::vector<udp_probe_rec>& recs);
    void send_ping(uint32_t id);
    void send_sl_preq(uint32_t dst, const bytes& payload);
    // Echo requests whose probes come to this server's UDP socket; each is
    // answered with a relay pong carrying its key while `answer_echo` holds.
    void send_echo(const std::vector<std::pair<uint32_t, uint32_t>>& id_key);
    bool answer_echo = true;
    // A TCP echo request naming the responder: the connection that brings
    // `cookie` is answered with `answer`, or held silent without one.
    void send_tcp_echo(uint32_t cookie, std::optional<uint32_t> answer);
    // The responder's port, opened on first use; 0 when it cannot be.
    uint16_t tcp_echo_port();
    struct echo_conn {
        uint32_t cookie = 0;
        bool has_cookie = false;
        bool answered = false;
        bool closed = false; // the client ended it
    };
    std::vector<echo_conn> echo_conns;

    // A protected ping over UDP to the address that connection `conn` gave
    // in its msg_disc; `type` other than 26 makes a message the client must
    // not take over UDP. False when the connection has no session keys or
    // no discovery yet.
    bool send_udp_ping(uint32_t conn, uint32_t id, uint8_t type = 26);
    // A raw datagram from the server's UDP socket.
    bool send_udp(uint32_t ip, uint16_t port, const bytes& data);

    struct datagram {
        uint32_t ip = 0;
        uint16_t port = 0;
        int ttl = -1;
        bytes data;
    };
    std::vector<datagram> datagrams;

    // The control socket's "probe" commands (the words after it).
    std::string command(const std::vector<std::string>& words);

    void on_event(evl_sock& reg, uint32_t events) override;
    void on_timer(evl_timer&) override {}

private:
    test_control_server& server_;
    uint32_t address_;
    evl_sock reg_{this};
    std::map<uint32_t, uint32_t> echo_keys_; // probe id to key
    // TCP echo responder
    struct echo_sock;
    evl_sock echo_listen_{this};
    std::vector<std::unique_ptr<echo_sock>> echo_socks_;
    std::map<uint32_t, std::optional<uint32_t>> tcp_answers_; // cookie to answer
    void on_echo_accept();
    void on_echo_read(echo_sock& s);
};
