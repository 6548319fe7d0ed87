// Decoding the engine's busiest messages as the user interface does: a
// set_peer of a peer with eight links, and one ev_peer_stats entry of a
// peer with four links whose sequences hold the default 300 buckets.

#include "client2/shared/ipc_types.h"
#include "client2/ui/files/ui_records.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

// Two messages are encoded once, outside the timing, and each is then decoded repeatedly into
// objects that outlive the iterations, so their storage can be reused. The decoders read the
// fields in exactly the order in which set_peer_message and stats_entry write them, so a change to
// one side needs the same change on the other. The key numbers are made from four bytes, most
// significant first: 65537 becomes 00 01 00 01.
bignum number(uint32_t x)
{
    uint8_t b[4] = {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)};
    bignum v;
    bn_from_bytes(v, b, sizeof b);
    return v;
}

bytes set_peer_message()
{
    peer_info info;
    info.peer.id = "123456789";
    info.peer.nickname = "a nickname of some length";
    info.peer.vpn_domain = "Tarnell";
    info.peer.test_versions = {1, 2};
    info.auth_state = 4;
    info.key.n = number(0xC0FFEE01);
    info.key.e = number(65537);
    // The values differ from link to link: i = 3 gives id 4, true for the odd index, 0x7F000004
    // and 4503. Only the first link has the last flag set.
    for (uint32_t i = 0; i < 8; i++)
        info.links.push_back({i + 1, 1, 0, i % 2 == 1, i, 0x7F000001 + i, uint16_t(4500 + i), i == 0});
    info.alias = 0x0A0000FE;
    bytes m;
    msg_put_u8(m, IPC_set_peer);
    peer_info_write(m, info);
    return m;
}

void decode_set_peer(benchmark::State& state)
{
    const bytes m = set_peer_message();
    peer_info info;
    for (auto _ : state) {
        parser p(m);
        msg_get_u8(p);
        peer_info_read(p, info);
        // Checks that the decoder consumed the whole message.
        p.expect_end();
        benchmark::DoNotOptimize(info.links.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.size()));
}
BENCHMARK(decode_set_peer);

constexpr uint32_t buckets = 300;
constexpr int links = 4;

// Buckets rise in steps of 7919, so base 1 ends at 1 + 299 * 7919 = 2,367,782. The total is
// derived from base alone and is not the sum of the buckets.
void fill(stats_seq& s, uint32_t base)
{
    s.buckets.resize(buckets);
    for (uint32_t i = 0; i < buckets; i++)
        s.buckets[i] = base + i * 7919;
    s.total = uint64_t(base) << 20;
}

// One entry as the engine writes it: the peer id, 1 for a full entry, the
// time base, the tunnel's statistics and a text of index-prefixed links.
bytes stats_entry()
{
    stats_ctrl ctrl(1000, buckets);
    ctrl.first = 1000;
    ctrl.last = 400000;
    tunnel_stats t;
    // Runs on through all sequences so that each gets its own base: the tunnel takes 1 to 6, the
    // first link 7 to 15 and the last 34 to 42.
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
    bytes m;
    msg_put_u8(m, IPC_ev_peer_stats);
    msg_put_string(m, "123456789");
    msg_put_u8(m, 1);
    stats_ctrl_write(m, &ctrl);
    tunnel_stats_write(m, t);
    msg_put_string(m, link_part);
    return m;
}

void decode_peer_stats_entry(benchmark::State& state)
{
    const bytes m = stats_entry();
    stats_ctrl ctrl;
    tunnel_stats t;
    std::array<link_stats, links> l;
    for (auto _ : state) {
        parser p(m);
        msg_get_u8(p);
        msg_get_string(p);
        msg_get_u8(p);
        stats_ctrl_read(p, &ctrl);
        tunnel_stats_read(p, t);
        uint32_t n = get_len(p);
        // A parser of its own over just these n bytes lets the loop stop at the end of the links
        // without touching what follows them.
        parser lp(p.take(n), n);
        while (!lp.at_end()) {
            uint8_t i = msg_get_u8(lp);
            // The remainder keeps the index inside the array of four; an index of 5 would land in
            // slot 1.
            link_stats_read(lp, l[i % links]);
        }
        p.expect_end();
        benchmark::DoNotOptimize(l[links - 1].rtt.buckets.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.size()));
}
BENCHMARK(decode_peer_stats_entry);

} // namespace
