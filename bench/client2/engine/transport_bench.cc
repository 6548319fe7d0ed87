// The peer transport's hot path: link packets through protect and seal and
// through check and unprotect, and the UDP path from a flooded socket to
// delivered payloads. Both engines run with Tun.EncRateLimit and
// Tun.RxRateLimit at 0 (no limit), so the numbers are the code's own.
// Each benchmark also counts heap alloc_count per packet, which must stay 0.

#include "alloc_count.h"
#include "bench_side.h"
#include "client2/engine/engine.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/transport/tun_sa.h"
#include "client2/engine/win32/engine_host.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "platform/socket.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <memory>
#include <string>
#include <vector>

namespace {

using side = bench_side<peer_transport>;

// What reached the dispatch from `from`: the receive path counts each
// payload into the tunnel's statistics after its last check. The payloads
// (0x87, VPN frames) then go through the product's dispatch, which drops
// them for want of a domain.
uint64_t delivered(const std::vector<peer*>& from)
{
    uint64_t n = 0;
    for (const peer* p : from)
        n += p->tun.stats.packets_in.total;
    return n;
}

uint64_t payload_bytes(const std::vector<peer*>& from)
{
    uint64_t n = 0;
    for (const peer* p : from)
        n += p->tun.stats.payload_in.total;
    return n;
}

bytes payload(size_t n)
{
    bytes p(n, '\0');
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<char>("tunnel payloads compress a little "[i % 34]);
    p[0] = static_cast<char>(0x87);
    return p;
}

// Args: payload size, options (9 encrypt, 5 encrypt and compress), links.
void BM_link_protect_seal(benchmark::State& bs)
{
    const size_t n = size_t(bs.range(0));
    evl loop;
    loop.init();
    side a(loop, "100-000-001", "100-000-002");
    a.add(1, 2, 9);
    if (bs.range(2) == 2)
        a.add(3, 4, 9);
    a.key(0x1001, 0x2002, uint32_t(bs.range(1)));
    bytes p = payload(n);
    std::vector<uint8_t> buf(peer_transport::tx_head + n + peer_transport::protect_overhead + 64);
    tunnel& t = a.other->tun;
    uint64_t allocs_before = alloc_count;
    alloc_counting = true;
    for (auto _ : bs) {
        size_t plen = a.tun.protect_payload(reinterpret_cast<const uint8_t*>(p.data()), n, t,
                                            buf.data() + peer_transport::tx_head);
        uint32_t seq = 0;
        for (const ref_ptr<struct link>& l : t.links) {
            size_t len = 0;
            a.tun.seal_link_packet(buf.data(), peer_transport::tx_head, plen, *l, false, true, seq, len);
            benchmark::DoNotOptimize(len);
        }
    }
    alloc_counting = false;
    bs.SetItemsProcessed(int64_t(bs.iterations()));
    bs.SetBytesProcessed(int64_t(bs.iterations() * n));
    bs.counters["allocs_per_packet"] = double(alloc_count - allocs_before) / double(bs.iterations());
}

// Args: payload size, options.
void BM_link_check_unprotect(benchmark::State& bs)
{
    const size_t n = size_t(bs.range(0));
    evl loop;
    loop.init();
    side a(loop, "100-000-001", "100-000-002");
    side b(loop, "100-000-002", "100-000-001");
    struct link* la = a.add(1, 2, 9);
    struct link* lb = b.add(2, 1, 9);
    a.key(0x1001, 0x2002, uint32_t(bs.range(1)));
    b.key(0x2002, 0x1001, uint32_t(bs.range(1)));
    bytes p = payload(n);
    sealed_ring ring(a.tun, *la, reinterpret_cast<const uint8_t*>(p.data()), n);
    uint64_t allocs_before = alloc_count;
    alloc_counting = true;
    for (auto _ : bs)
        ring.deliver(b.tun, lb);
    alloc_counting = false;
    if (delivered({b.other}) != uint64_t(bs.iterations()))
        bs.SkipWithError("packets were dropped");
    bs.SetItemsProcessed(int64_t(bs.iterations()));
    bs.SetBytesProcessed(int64_t(bs.iterations() * n));
    bs.counters["allocs_per_packet"] = double(alloc_count - allocs_before) / double(bs.iterations());
}

// Sender threads flood b's socket with 1400-byte payloads, each from an
// engine of its own on a loop of its own (bursts of 64 per turn); the
// benchmark's thread turns b's loop and counts delivered payloads. Arg:
// the number of senders (two keep b's loop saturated on a busy machine).
void BM_udp_path(benchmark::State& bs)
{
    const int senders = int(bs.range(0));
    evl loop_b;
    loop_b.init();
    side b(loop_b, "100-000-000", "100-000-001");
    uint16_t port_b = b.bind();
    std::vector<std::unique_ptr<evl>> loops;
    std::vector<std::unique_ptr<side>> as;
    std::vector<peer*> from;
    for (int i = 0; i < senders; ++i) {
        std::string id = "100-000-00" + std::to_string(i + 1);
        loops.push_back(std::make_unique<evl>());
        loops.back()->init();
        as.push_back(std::make_unique<side>(*loops.back(), id.c_str(), "100-000-000"));
        side& a = *as.back();
        uint16_t port_a = a.bind();
        peer* p = i == 0 ? b.other : b.add_peer(id);
        from.push_back(p);
        uint32_t tid_b = 0x100 + uint32_t(i), tid_a = 0x200 + uint32_t(i);
        a.add(tid_a, tid_b, port_b);
        b.add(tid_b, tid_a, port_a, p);
        a.key(uint16_t(0x1001 + i), uint16_t(0x2001 + i), 9);
        b.key(uint16_t(0x2001 + i), uint16_t(0x1001 + i), 9, p);
    }

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < senders; ++i)
        threads.emplace_back([&, i] {
            side& a = *as[size_t(i)];
            bytes p = payload(1400);
            while (!stop.load(std::memory_order_relaxed)) {
                for (int k = 0; k < 64; ++k)
                    a.tun.tunnel_send(a.other->tun, reinterpret_cast<const uint8_t*>(p.data()), p.size(), true);
                loops[size_t(i)]->run_once(0);
            }
        });

    udp_sock& s = *b.tun.current_udp_socket();
    const udp_sock::counters start = s.count();
    const uint64_t delivered_before = delivered(from);
    const uint64_t bytes_before = payload_bytes(from);
    uint64_t allocs_before = alloc_count;
    const double cpu_before = thread_cpu_seconds();
    alloc_counting = true;
    for (auto _ : bs) {
        uint64_t target = delivered(from) + 1000;
        while (delivered(from) < target)
            loop_b.run_once(10);
    }
    alloc_counting = false;
    const double cpu = thread_cpu_seconds() - cpu_before;
    stop = true;
    for (std::thread& t : threads)
        t.join();
    const udp_sock::counters& end = s.count();
    const uint64_t got = delivered(from) - delivered_before;
    uint64_t sent = 0, send_calls = 0;
    for (auto& a : as) {
        sent += a->tun.current_udp_socket()->count().datagrams_sent;
        send_calls += a->tun.current_udp_socket()->count().send_calls;
    }
    bs.SetItemsProcessed(int64_t(got));
    bs.SetBytesProcessed(int64_t(payload_bytes(from) - bytes_before));
    bs.counters["datagrams_per_wakeup"] =
        double(end.datagrams_read - start.datagrams_read) / double(end.wakeups - start.wakeups);
    // What the loop's core would carry if the senders kept up: delivered
    // packets per second of the loop thread's own CPU time.
    bs.counters["loop_cpu_packets_per_s"] = double(got) / cpu;
    bs.counters["send_calls_per_64"] = 64.0 * double(send_calls) / double(sent);
    // The senders' allocations count too (they share the counter).
    bs.counters["allocs_per_packet"] = double(alloc_count - allocs_before) / double(got);
}

// A burst of 64 payloads of 1400 bytes sent in one turn: written into the
// socket's queue, sealed together at the turn's end and sent (to a socket
// nobody reads, so the kernel drops what overflows it). Args: UDP
// segmentation offload (0 off, 1 where the kernel has it), crypto workers
// (0 none, the default; 1 one per processor beyond the first, which a
// burst every turn engages).
void BM_tunnel_send_burst(benchmark::State& bs)
{
    udp_sock::set_offload(bs.range(0) != 0);
    const unsigned cpus = std::thread::hardware_concurrency();
    setenv("TARNELL_CRYPTO_WORKERS", bs.range(1) && cpus > 1 ? std::to_string(cpus - 1).c_str() : "0", 1);
    evl loop;
    loop.init();
    side a(loop, "100-000-001", "100-000-002");
    a.bind();
    int sink = -1;
    sk_udp_create(sink);
    sk_bind(sink, ip4_loopback, 0);
    uint32_t ip = 0;
    uint16_t port = 0;
    sk_getsockname(sink, ip, port);
    a.add(1, 2, port);
    a.key(0x1001, 0x2002, 9);
    bytes p = payload(1400);
    udp_sock& s = *a.tun.current_udp_socket();
    const udp_sock::counters start = s.count();
    uint64_t allocs_before = alloc_count;
    const double cpu_before = thread_cpu_seconds();
    alloc_counting = true;
    for (auto _ : bs) {
        for (int k = 0; k < 64; ++k)
            a.tun.tunnel_send(a.other->tun, reinterpret_cast<const uint8_t*>(p.data()), p.size(), true);
        loop.run_once(0);
    }
    alloc_counting = false;
    const double cpu = thread_cpu_seconds() - cpu_before;
    const uint64_t packets = uint64_t(bs.iterations()) * 64;
    bs.SetItemsProcessed(int64_t(packets));
    bs.SetBytesProcessed(int64_t(packets * 1400));
    bs.counters["send_calls_per_64"] = 64.0 * double(s.count().send_calls - start.send_calls) / double(packets);
    bs.counters["loop_cpu_us_per_packet"] = cpu * 1e6 / double(packets);
    bs.counters["allocs_per_packet"] = double(alloc_count - allocs_before) / double(packets);
    sk_close(sink);
    unsetenv("TARNELL_CRYPTO_WORKERS");
    udp_sock::set_offload(true);
}

BENCHMARK(BM_link_protect_seal)
    ->ArgsProduct({{64, 512, 1400}, {9, 5}, {1}})
    ->Args({1400, 9, 2});
BENCHMARK(BM_link_check_unprotect)->ArgsProduct({{64, 512, 1400}, {9, 5}});
BENCHMARK(BM_udp_path)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tunnel_send_burst)->ArgsProduct({{0, 1}, {0, 1}})->UseRealTime();

} // namespace
