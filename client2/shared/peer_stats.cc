/*
 * Writes and reads the statistics of links and tunnels: two time stamps, then the sequences named
 * by a list of member pointers. Each writer shares its list with its reader, so the two cannot
 * drift apart, but reordering a list changes the wire format.
 */
#include "client2/shared/peer_stats.h"

#include <array>

namespace {

// The sequences in wire order; writer and reader walk the same list.
constexpr std::array<stats_seq link_stats::*, 9> link_seqs = {
    &link_stats::packets_out, &link_stats::lost_out, &link_stats::wire_out,
    &link_stats::payload_out, &link_stats::packets_in, &link_stats::lost_in,
    &link_stats::wire_in, &link_stats::payload_in, &link_stats::rtt};

// A tunnel has no loss or round-trip sequences, hence six entries. The size is written out: a list
// shorter than its size would end in null member pointers, which the loops would then follow.
constexpr std::array<stats_seq tunnel_stats::*, 6> tunnel_seqs = {
    &tunnel_stats::packets_out, &tunnel_stats::wire_out, &tunnel_stats::payload_out,
    &tunnel_stats::packets_in, &tunnel_stats::wire_in, &tunnel_stats::payload_in};

} // namespace

void link_stats_write(bytes& out, const link_stats& s)
{
    msg_put_u32(out, s.last_sent);
    msg_put_u32(out, s.last_recv);
    for (auto q : link_seqs)
        stats_seq_write(out, &(s.*q));
}

void tunnel_stats_write(bytes& out, const tunnel_stats& s)
{
    msg_put_u32(out, s.last_sent);
    msg_put_u32(out, s.last_recv);
    for (auto q : tunnel_seqs)
        stats_seq_write(out, &(s.*q));
}

void link_stats_read(parser& p, link_stats& s)
{
    s.last_sent = msg_get_u32(p);
    s.last_recv = msg_get_u32(p);
    for (auto q : link_seqs)
        stats_seq_read(p, &(s.*q));
}

void tunnel_stats_read(parser& p, tunnel_stats& s)
{
    s.last_sent = msg_get_u32(p);
    s.last_recv = msg_get_u32(p);
    for (auto q : tunnel_seqs)
        stats_seq_read(p, &(s.*q));
}
