#pragma once

// The traffic statistics of a tunnel and of each of its links, as the
// statistics event carries them. The peer transport owns these records and
// attaches their sequences to the tunnel's statistics control; the event
// sends the control's time base (stats_ctrl_write) beside them. Wire bytes
// count whole packets on the link; payload bytes the tunnel payload they
// carry.

#include "common/msg.h"
#include "common/stats.h"

#include <cstdint>

struct link_stats {
    uint32_t last_sent = 0;      // loop milliseconds at the last packet sent
    uint32_t last_recv = 0;      // ... and received
    stats_seq packets_out;
    stats_seq lost_out;          // lost in the sending direction, as the peer's keep-alives report
    stats_seq wire_out;
    stats_seq payload_out;
    stats_seq packets_in;
    stats_seq lost_in;
    stats_seq wire_in;
    stats_seq payload_in;
    stats_seq rtt;               // milliseconds; each bucket the latest measurement, at least 1
};

struct tunnel_stats {
    uint32_t last_sent = 0;
    uint32_t last_recv = 0;
    stats_seq packets_out;
    stats_seq wire_out;
    stats_seq payload_out;
    stats_seq packets_in;
    stats_seq wire_in;
    stats_seq payload_in;
};

// Two u32, then each sequence (stats_seq_write) in member order.
void link_stats_write(bytes& out, const link_stats& s);
void tunnel_stats_write(bytes& out, const tunnel_stats& s);
// The user interfaces' copies: every sequence is read detached
// (stats_seq_read).
void link_stats_read(parser& p, link_stats& s);
void tunnel_stats_read(parser& p, tunnel_stats& s);
