// The data path between a VPN domain's adapter and the tunnel, on an
// adapter in memory: an adapter frame through the domain's frame path, the
// peer and the tunnel's protection to a UDP datagram queued (and sent in
// batches) towards loopback; and a protected packet from the peer through
// the checks, the payload dispatch and the domain's frame path to a frame
// written to the adapter. Layer 3 (an IPv4 packet) and layer 2 (a whole
// frame), packets of 64 and 1400 bytes, encryption on. Each benchmark
// counts heap allocations per packet, which must stay 0.

#include "alloc_count.h"
#include "bench_side.h"
#include "client2/engine/frame_tap.h"
#include "client2/engine/transport/tun_payload.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using side = bench_side<peer_transport>;

constexpr uint32_t ip_a = 0x0a000001;
constexpr uint32_t ip_b = 0x0a000002;

// A domain on side `s` (own address `own`) whose one peer, the side's
// other, is keyed by `other`. The domain is never enabled, so its adapter
// MAC stays all zero, which is what the frames below come from.
struct placed {
    placed(side& s, bool l2, uint32_t own, uint32_t other) : s(s)
    {
        auto t = std::make_unique<frame_tap>();
        t->keep = false;
        tap = t.get();
        s.st.vip4_addr = own;
        dom = std::make_unique<vpn_domain>("bench", std::move(t), nullptr, s.eng.ctx());
        vpn_domain_cfg c;
        c.l2 = l2;
        c.ip4 = own;
        c.mask = 0xff000000;
        dom->config(c);
        entry = dom->add_peer(s.other);
        s.other->vpn = entry;
        s.other->bits = PBIT_current | PBIT_vpn_87;
        // The tunnel's servicing blocked the peer while it had no SA; the
        // benchmark's SAs stand for an authenticated exchange.
        s.other->status_bits = 0;
        vpn_peer_cfg pc;
        pc.eth_mode = pc.l3_ip4_up = true;
        pc.ip4 = other;
        dom->set_peer_cfg(entry, pc);
    }
    ~placed()
    {
        dom->del_peer(entry);
        s.other->vpn = nullptr;
    }

    side& s;
    frame_tap* tap = nullptr;
    std::unique_ptr<vpn_domain> dom;
    vpn_peer* entry = nullptr;
};

// An Ethernet frame from a's adapter to b: an IPv4 UDP packet of `n` bytes
// in all (layer 3), or a frame of n + 14 bytes of an unknown type (layer 2).
std::vector<uint8_t> adapter_frame(size_t n, bool l2)
{
    std::vector<uint8_t> f = {0x7a, 0x79, 0x0a, 0, 0, 0x02, 0, 0, 0, 0, 0, 0};
    if (l2) {
        f[0] = 0x02; // a host behind the peer, not learned: the frame floods
        f.insert(f.end(), {0x88, 0xb5});
        f.resize(14 + n, 0x5a);
        return f;
    }
    f.insert(f.end(), {0x08, 0x00, 0x45, 0, uint8_t(n >> 8), uint8_t(n), 0, 0, 0, 0, 64, 17, 0, 0});
    for (uint32_t a : {ip_a, ip_b})
        f.insert(f.end(), {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)});
    const size_t u = n - 20;
    f.insert(f.end(), {0x03, 0xe7, 0x03, 0xe8, uint8_t(u >> 8), uint8_t(u), 0, 0});
    f.resize(14 + n, 0x5a);
    return f;
}

// A UDP socket that nobody reads: the datagrams leave and are dropped.
uint16_t sink_port(int& fd)
{
    sk_udp_create(fd);
    sk_bind(fd, ip4_loopback, 0);
    uint32_t ip = 0;
    uint16_t port = 0;
    sk_getsockname(fd, ip, port);
    return port;
}

// Args: packet size, layer 2.
void BM_adapter_frame_to_datagram(benchmark::State& bs)
{
    const size_t n = size_t(bs.range(0));
    const bool l2 = bs.range(1) != 0;
    evl loop;
    loop.init();
    side a(loop, "100-000-001", "100-000-002");
    a.bind();
    int sink = -1;
    a.add(1, 2, sink_port(sink));
    a.key(0x1001, 0x2002, 9);
    placed d(a, l2, ip_a, ip_b);
    std::vector<uint8_t> f = adapter_frame(n, l2);
    udp_sock& s = *a.tun.current_udp_socket();
    const uint64_t sent_before = s.count().datagrams_sent + s.queued();
    const uint64_t allocs_before = alloc_count;
    alloc_counting = true;
    for (auto _ : bs)
        d.dom->on_frame(f.data(), uint32_t(f.size()));
    s.flush();
    alloc_counting = false;
    if (s.count().datagrams_sent - sent_before != uint64_t(bs.iterations()))
        bs.SkipWithError("frames did not become datagrams");
    bs.SetItemsProcessed(int64_t(bs.iterations()));
    bs.SetBytesProcessed(int64_t(bs.iterations() * n));
    bs.counters["allocs_per_packet"] = double(alloc_count - allocs_before) / double(bs.iterations());
    bs.counters["send_calls_per_64"] =
        64.0 * double(s.count().send_calls) / double(std::max<uint64_t>(1, s.count().datagrams_sent));
    sk_close(sink);
}

// Args: packet size, layer 2.
void BM_datagram_to_adapter_frame(benchmark::State& bs)
{
    const size_t n = size_t(bs.range(0));
    const bool l2 = bs.range(1) != 0;
    evl loop;
    loop.init();
    side a(loop, "100-000-001", "100-000-002");
    side b(loop, "100-000-002", "100-000-001");
    struct link* la = a.add(1, 2, 9);
    struct link* lb = b.add(2, 1, 9);
    lb->state = 0; // no missed keep-alives: nothing re-evaluates the tunnel
    a.key(0x1001, 0x2002, 9);
    b.key(0x2002, 0x1001, 9);
    placed d(b, l2, ip_b, ip_a);
    // What a's domain hands its peer: the IP packet behind 0x87 and its
    // codes, or the whole frame behind 0x87 0x00.
    std::vector<uint8_t> f = adapter_frame(n, l2);
    std::vector<uint8_t> payload = {MSG_tun_vpn, uint8_t(l2 ? 0x00 : 0x10)};
    payload.insert(payload.end(), f.begin() + (l2 ? 0 : 14), f.end());
    sealed_ring ring(a.tun, *la, payload.data(), payload.size());
    const uint64_t allocs_before = alloc_count;
    alloc_counting = true;
    for (auto _ : bs)
        ring.deliver(b.tun, lb);
    alloc_counting = false;
    if (d.tap->frames != uint64_t(bs.iterations()))
        bs.SkipWithError("packets did not become frames");
    bs.SetItemsProcessed(int64_t(bs.iterations()));
    bs.SetBytesProcessed(int64_t(bs.iterations() * n));
    // The first frame of layer 2 learns its source MAC, once.
    bs.counters["allocs_per_packet"] = double(alloc_count - allocs_before) / double(bs.iterations());
}

BENCHMARK(BM_adapter_frame_to_datagram)->ArgsProduct({{64, 1400}, {0, 1}});
BENCHMARK(BM_datagram_to_adapter_frame)->ArgsProduct({{64, 1400}, {0, 1}});

} // namespace
