#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "netlib2/checksum.h"
#include "netlib2/nethdr.h"

namespace {

using frame = std::vector<uint8_t>;

void put16(uint8_t* p, size_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Ethernet II, then a network header of `ip_len` bytes (IPv4 or IPv6), a
// transport header and `payload` bytes, lengths filled in.
frame make(bool v6, uint8_t proto, size_t payload)
{
    size_t l4 = proto == 6 ? 20 : 8;
    size_t ip_len = v6 ? 40 : 20;
    frame f(14 + ip_len + l4 + payload, 0x5a);
    uint8_t* eth = f.data();
    memset(eth, 0x02, 12);
    put16(eth + 12, v6 ? 0x86dd : 0x0800);
    uint8_t* ip = eth + 14;
    memset(ip, 0, ip_len);
    if (v6) {
        ip[0] = 0x60;
        put16(ip + 4, l4 + payload);
        ip[6] = proto;
        ip[7] = 64;
    } else {
        ip[0] = 0x45;
        put16(ip + 2, 20 + l4 + payload);
        ip[8] = 64;
        ip[9] = proto;
        memcpy(ip + 12, "\xc0\x00\x02\x02\xc0\x00\x02\x01", 8);
        uint16_t sum = netlib_checksum(ip, 20);
        memcpy(ip + 10, &sum, 2);
    }
    uint8_t* t = ip + ip_len;
    memset(t, 0, l4);
    put16(t, 40000);
    put16(t + 2, proto == 6 ? 443 : 53);
    if (proto == 6)
        t[12] = 0x50;
    else
        put16(t + 4, 8 + payload);
    return f;
}

void parse(benchmark::State& state, const frame& f)
{
    netbuf b{const_cast<uint8_t*>(f.data()), const_cast<uint8_t*>(f.data() + f.size())};
    for (auto _ : state) {
        nethdr h;
        benchmark::DoNotOptimize(netlib_parse_frame(&b, &h, 0));
        benchmark::DoNotOptimize(h.data.p);
    }
}

void parse_udp4(benchmark::State& state)
{
    parse(state, make(false, 17, 100));
}
BENCHMARK(parse_udp4);

void parse_tcp4(benchmark::State& state)
{
    parse(state, make(false, 6, 1400));
}
BENCHMARK(parse_tcp4);

void parse_udp6(benchmark::State& state)
{
    parse(state, make(true, 17, 100));
}
BENCHMARK(parse_udp6);

void checksum_1500(benchmark::State& state)
{
    frame f(1500);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = uint8_t(i * 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(netlib_checksum(f.data(), f.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * 1500);
}
BENCHMARK(checksum_1500);

// What NAT does per packet: rewrite the destination address, then fix the
// IPv4 header checksum and the UDP checksum (whose pseudo-header holds it).
void fix_after_address_rewrite(benchmark::State& state)
{
    frame f = make(false, 17, 1400);
    uint8_t* ip = f.data() + 14;
    uint8_t* udp = ip + 20;
    memset(udp + 6, 0x11, 2); // a non-zero UDP checksum to keep up to date
    frame copy = f;
    int size = int(f.size());
    uint8_t addr = 0;
    for (auto _ : state) {
        memcpy(copy.data() + 14 + 16, ip + 16, 4);
        ip[19] = ++addr;
        netlib_fix_checksums(ip + 10, copy.data(), f.data(), size, ip, ip + 16, 4);
        // For the UDP checksum the address counts through the pseudo-header:
        // the same words, so the same incremental update applies.
        netlib_fix_checksums(udp + 6, copy.data(), f.data(), size, ip + 12, ip + 16, 4);
        benchmark::DoNotOptimize(f.data());
    }
}
BENCHMARK(fix_after_address_rewrite);

} // namespace
