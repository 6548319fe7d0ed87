#include "client2/shared/peer_stats.h"

void link_stats_write(bytes& out, const link_stats& s)
{
    msg_put_u32(out, s.last_sent);
    msg_put_u32(out, s.last_recv);
    for (const stats_seq* q : {&s.packets_out, &s.lost_out, &s.wire_out, &s.payload_out, &s.packets_in, &s.lost_in,
                               &s.wire_in, &s.payload_in, &s.rtt})
        stats_seq_write(out, q);
}

void tunnel_stats_write(bytes& out, const tunnel_stats& s)
{
    msg_put_u32(out, s.last_sent);
    msg_put_u32(out, s.last_recv);
    for (const stats_seq* q : {&s.packets_out, &s.wire_out, &s.payload_out, &s.packets_in, &s.wire_in, &s.payload_in})
        stats_seq_write(out, q);
}
