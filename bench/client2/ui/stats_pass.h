#pragma once

// One statistics pass as the engine sends it to a user interface: 1,000
// peers with 4 links each (rings of 300 buckets, Tun.StatsCount's default),
// whole entries in ev_peer_stats pieces that each fit one frame of
// Ipc.IoBuff (1 MiB) less the framing's room; about 51 MB in all.

#include "client2/shared/ipc_types.h"
#include "client2/shared/peer_stats.h"
#include "common/msg.h"

#include <string>
#include <vector>

namespace bench_stats {

constexpr int peer_count = 1000;
constexpr int link_count = 4;
constexpr uint32_t buckets = 300;

inline std::string peer_id(int i) { return std::to_string(100000000 + i); }

inline void fill(stats_seq& s, uint32_t base)
{
    s.buckets.resize(buckets);
    for (uint32_t i = 0; i < buckets; i++)
        s.buckets[i] = base + i * 7919 % 97;
    s.total = uint64_t(base) << 20;
}

// One peer's whole entry (without the message type): its tunnel's rings
// and `links` links, each ring filled with its own values.
inline bytes stats_entry(const std::string& id, int links = link_count)
{
    stats_ctrl ctrl(1000, buckets);
    ctrl.first = 1000;
    ctrl.last = 400000;
    tunnel_stats t;
    uint32_t n = 1;
    for (stats_seq* s : {&t.packets_out, &t.wire_out, &t.payload_out, &t.packets_in, &t.wire_in, &t.payload_in})
        fill(*s, n++);
    bytes link_part;
    for (int i = 0; i < links; i++) {
        link_stats l;
        for (stats_seq* s : {&l.packets_out, &l.lost_out, &l.wire_out, &l.payload_out, &l.packets_in, &l.lost_in,
                             &l.wire_in, &l.payload_in, &l.rtt})
            fill(*s, n++);
        msg_put_u8(link_part, uint8_t(i));
        link_stats_write(link_part, l);
    }
    bytes entry;
    msg_put_string(entry, id);
    msg_put_u8(entry, 1);
    stats_ctrl_write(entry, &ctrl);
    tunnel_stats_write(entry, t);
    msg_put_string(entry, link_part);
    return entry;
}

inline std::vector<bytes> stats_pass()
{
    const size_t limit = (size_t(1) << 20) - 64;
    std::vector<bytes> pieces;
    bytes piece(1, char(IPC_ev_peer_stats));
    for (int i = 0; i < peer_count; i++) {
        const bytes entry = stats_entry(peer_id(i));
        if (piece.size() > 1 && piece.size() + entry.size() > limit) {
            pieces.push_back(piece);
            piece.assign(1, char(IPC_ev_peer_stats));
        }
        piece += entry;
    }
    pieces.push_back(piece);
    return pieces;
}

} // namespace bench_stats
