// A gateway network's domain on an adapter in memory: a member's packet
// onto the LAN towards a host whose MAC the ARP cache holds, and a LAN
// broadcast from the adapter to 8 members (peers that only count what they
// are handed, so the figure is the domain's own fan-out). Packets of 64 and
// 1400 bytes; each benchmark counts heap allocations per packet, which must
// stay 0.

#include "alloc_count.h"
#include "bench_side.h"
#include "client2/engine/frame_tap.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using side = bench_side<peer_transport>;

constexpr uint32_t lan_addr = 0xC0A80102; // 192.168.1.2/24
constexpr uint32_t lan_host = 0xC0A80105;
constexpr uint32_t member_base = 0xC0A801A0;
constexpr uint8_t host_mac[6] = {0x52, 0x54, 0, 0xaa, 0xbb, 0xcc};

struct counting_member : vpn_peer_cb {
    void set_conflict(bool) override {}
    void send_ip_packet(const uint8_t*, uint32_t, uint8_t, uint8_t, bool) override {}
    void send_gw_frame(const uint8_t*, uint32_t, uint8_t, bool) override { packets++; }
    uint64_t packets = 0;
};

// A gateway domain that is up on 192.168.1.2/24 with `members` members
// and the LAN host's MAC in its ARP cache.
struct gateway {
    gateway(side& s, size_t members) : doubles(members)
    {
        auto t = std::make_unique<frame_tap>();
        t->keep = false;
        tap = t.get();
        dom = std::make_unique<vpn_domain>("bench", std::move(t), nullptr, s.eng.ctx());
        vpn_domain_cfg c;
        c.roaming = c.gateway = true;
        dom->config(c);
        dom->state = VPN_up;
        dom->addr = lan_addr;
        dom->mask = 0xFFFFFF00;
        dom->network = lan_addr & dom->mask;
        dom->broadcast = dom->network | ~dom->mask;
        dom->gw().arp = std::make_unique<arp_cache>(&dom->gw(), &dom->gw(), s.cfg, s.eng.ctx().loop);
        dom->gw().arp->learn(lan_host, host_mac);
        for (size_t i = 0; i < members; ++i) {
            vpn_peer* p = dom->add_peer(&doubles[i]);
            vpn_peer_cfg pc;
            pc.l3_ip4_up = true;
            pc.ip4 = member_base + uint32_t(i);
            pc.mac = {0x06, 0x54, 0x4e, 0, 0, uint8_t(i + 1)};
            dom->set_peer_cfg(p, pc);
            entries.push_back(p);
        }
    }
    ~gateway()
    {
        for (vpn_peer* p : entries)
            dom->del_peer(p);
    }

    std::vector<counting_member> doubles;
    frame_tap* tap = nullptr;
    std::unique_ptr<vpn_domain> dom;
    std::vector<vpn_peer*> entries;
};

// An IPv4 UDP packet of `n` bytes in all.
std::vector<uint8_t> ip4_packet(size_t n, uint32_t src, uint32_t dst)
{
    std::vector<uint8_t> f = {0x45, 0, uint8_t(n >> 8), uint8_t(n), 0, 0, 0, 0, 64, 17, 0, 0};
    for (uint32_t a : {src, dst})
        f.insert(f.end(), {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)});
    const size_t u = n - 20;
    f.insert(f.end(), {0x03, 0xe7, 0x03, 0xe8, uint8_t(u >> 8), uint8_t(u), 0, 0});
    f.resize(n, 0x5a);
    return f;
}

// Arg: packet size.
void BM_gw_member_to_lan(benchmark::State& bs)
{
    const size_t n = size_t(bs.range(0));
    evl loop;
    loop.init();
    side s(loop, "100-000-001", "100-000-002");
    gateway g(s, 1);
    const std::vector<uint8_t> pkt = ip4_packet(n, member_base, lan_host);
    const uint64_t allocs_before = alloc_count;
    alloc_counting = true;
    for (auto _ : bs)
        g.dom->gw_on_peer_frame(g.entries[0], pkt.data(), uint32_t(pkt.size()), 1);
    alloc_counting = false;
    if (g.tap->frames != uint64_t(bs.iterations()))
        bs.SkipWithError("packets did not reach the LAN");
    bs.SetItemsProcessed(int64_t(bs.iterations()));
    bs.SetBytesProcessed(int64_t(bs.iterations() * n));
    bs.counters["allocs_per_packet"] = double(alloc_count - allocs_before) / double(bs.iterations());
}

// Arg: packet size.
void BM_gw_lan_broadcast_to_8_members(benchmark::State& bs)
{
    const size_t n = size_t(bs.range(0));
    evl loop;
    loop.init();
    side s(loop, "100-000-001", "100-000-002");
    gateway g(s, 8);
    std::vector<uint8_t> f = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x52, 0x54, 0, 0xaa, 0xbb, 0xcc, 0x08, 0x00};
    const std::vector<uint8_t> pkt = ip4_packet(n, lan_host, 0xC0A801FF);
    f.insert(f.end(), pkt.begin(), pkt.end());
    const uint64_t allocs_before = alloc_count;
    alloc_counting = true;
    for (auto _ : bs)
        g.dom->on_frame(f.data(), uint32_t(f.size()));
    alloc_counting = false;
    for (const counting_member& m : g.doubles)
        if (m.packets != uint64_t(bs.iterations()))
            bs.SkipWithError("a member missed the broadcast");
    bs.SetItemsProcessed(int64_t(bs.iterations()));
    bs.SetBytesProcessed(int64_t(bs.iterations() * n));
    bs.counters["allocs_per_packet"] = double(alloc_count - allocs_before) / double(bs.iterations());
}

BENCHMARK(BM_gw_member_to_lan)->Arg(64)->Arg(1400);
BENCHMARK(BM_gw_lan_broadcast_to_8_members)->Arg(64)->Arg(1400);

} // namespace
