// A roaming member's address translation per packet towards the adapter:
// a full TCP segment (header and transport checksum only) and a DNS answer
// with eight A records (every record rewritten, one checksum fix each).
// The packet is put back before each rewrite so that every round does the
// full work; the restore is part of the time. Heap allocations per packet
// are counted and must stay 0.

#include "alloc_count.h"
#include "client2/engine/engine.h"
#include "client2/engine/vlan/vpn_domain.h"
#include "client2/engine/win32/engine_host.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "netlib2/checksum.h"
#include "netlib2/nethdr.h"
#include "tapdev2/tap_dummy.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (24 - 8 * i));
}

// 192.0.2.1 (the gateway's LAN) to 192.0.2.20 (the member), with valid
// header and transport checksums.
std::vector<uint8_t> ip_packet(uint8_t proto, const std::vector<uint8_t>& l4)
{
    std::vector<uint8_t> f(20);
    f[0] = 0x45;
    put16(&f[2], uint16_t(20 + l4.size()));
    f[8] = 64;
    f[9] = proto;
    put32(&f[12], 0xC0000201);
    put32(&f[16], 0xC0000214);
    uint16_t s = netlib_checksum(f.data(), 20);
    memcpy(&f[10], &s, 2);
    f.insert(f.end(), l4.begin(), l4.end());
    std::vector<uint8_t> pseudo(f.begin() + 12, f.begin() + 20);
    pseudo.push_back(0);
    pseudo.push_back(proto);
    pseudo.push_back(uint8_t(l4.size() >> 8));
    pseudo.push_back(uint8_t(l4.size()));
    pseudo.insert(pseudo.end(), l4.begin(), l4.end());
    s = netlib_checksum(pseudo.data(), pseudo.size());
    memcpy(&f[20 + (proto == 6 ? 16 : 6)], &s, 2);
    return f;
}

std::vector<uint8_t> tcp_segment()
{
    std::vector<uint8_t> l4(20 + 1460);
    put16(&l4[0], 445);
    put16(&l4[2], 50000);
    l4[12] = 0x50;
    l4[13] = 0x18;
    for (size_t i = 20; i < l4.size(); ++i)
        l4[i] = uint8_t(i * 7);
    return ip_packet(6, l4);
}

std::vector<uint8_t> dns_answer()
{
    std::vector<uint8_t> l4(8);
    put16(&l4[0], 53);
    put16(&l4[2], 40000);
    const uint8_t header[] = {0x42, 0x42, 0x81, 0x80, 0, 1, 0, 8, 0, 0, 0, 0};
    l4.insert(l4.end(), header, header + sizeof header);
    const uint8_t question[] = {4, 'h', 'o', 's', 't', 4, 't', 'e', 's', 't', 0, 0, 1, 0, 1};
    l4.insert(l4.end(), question, question + sizeof question);
    for (uint8_t i = 0; i < 8; ++i) {
        const uint8_t rr[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0, 2, uint8_t(10 + i)};
        l4.insert(l4.end(), rr, rr + sizeof rr);
    }
    put16(&l4[4], uint16_t(l4.size()));
    return ip_packet(17, l4);
}

void run(benchmark::State& bs, const std::vector<uint8_t>& original)
{
    evl loop;
    loop.init();
    win32_config cfg;
    win32_state st(cfg);
    win32_host_services host;
    engine eng(loop, cfg, st, {host});
    const uint8_t mac[6] = {};
    vpn_domain d("Tarnell - 123456789", std::make_unique<tap_dummy>("bench", mac), nullptr, eng.ctx());
    // 192.0.2.0/24 on the gateway's side is 10.0.2.0/24 here.
    d.nat_header = {0x0A000200, 0xC0000200, 0xFFFFFF00};

    std::vector<uint8_t> pkt = original;
    netbuf nb{pkt.data(), pkt.data() + pkt.size()};
    nethdr h;
    if (!netlib_parse_frame(&nb, &h, 0x0800)) {
        bs.SkipWithError("the packet does not parse");
        return;
    }
    d.nat_peer_to_tap(h, false, 0); // the first round sizes the domain's buffers
    const uint64_t allocs_before = alloc_count;
    alloc_counting = true;
    for (auto _ : bs) {
        memcpy(pkt.data(), original.data(), pkt.size());
        d.nat_peer_to_tap(h, false, 0);
        benchmark::DoNotOptimize(pkt.data());
    }
    alloc_counting = false;
    bs.SetItemsProcessed(int64_t(bs.iterations()));
    bs.counters["allocs_per_packet"] = double(alloc_count - allocs_before) / double(bs.iterations());
}

void BM_nat_peer_to_tap_tcp(benchmark::State& bs) { run(bs, tcp_segment()); }
void BM_nat_peer_to_tap_dns_8a(benchmark::State& bs) { run(bs, dns_answer()); }

} // namespace

BENCHMARK(BM_nat_peer_to_tap_tcp);
BENCHMARK(BM_nat_peer_to_tap_dns_8a);
