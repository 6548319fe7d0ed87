#pragma once

// The records of the servers' probe messages, shared by the engine and the
// test control server: the probe request (25) asks for datagrams to
// consecutive ports of an address, the echo request (34) for 76-byte echo
// probes whose answers come back as relay pongs, the TCP echo request (53)
// for connections that carry a 4-byte cookie and get a 4-byte answer. The
// writers put the type byte first; the readers start after it and require
// the message's end.

#include "common/msg.h"

#include <cstdint>
#include <vector>

struct udp_probe_rec {
    uint32_t ip = 0;      // destination, host order
    uint16_t port = 0;    // first port
    uint16_t count = 0;   // consecutive ports
    uint8_t ttl = 0;      // 0: the socket's own
    bytes payload;        // sent only when at least 4 bytes long
};

struct echo_probe_rec {
    uint32_t ip = 0;
    uint16_t port = 0;
    uint32_t id = 0;      // carried in the probe
    uint32_t key = 0;     // what the relay pong carries back
};

struct tcp_echo_rec {
    uint32_t ip = 0;
    uint16_t port = 0;
    uint32_t cookie = 0;   // sent once connected
    uint32_t expected = 0; // the answer that counts
};

// The echo probe's size and where its id lies; a relay pong carries the key
// at the same place behind two zero words.
inline constexpr size_t echo_probe_len = 76;
inline constexpr size_t echo_probe_id_at = 8;

void write_msg_udp_preq(bytes& out, const std::vector<udp_probe_rec>& recs);
std::vector<udp_probe_rec> read_msg_udp_preq(parser& p);
void write_msg_t5_ereq(bytes& out, const std::vector<echo_probe_rec>& recs);
std::vector<echo_probe_rec> read_msg_t5_ereq(parser& p);
void write_msg_t15_ereq(bytes& out, const std::vector<tcp_echo_rec>& recs);
std::vector<tcp_echo_rec> read_msg_t15_ereq(parser& p);
