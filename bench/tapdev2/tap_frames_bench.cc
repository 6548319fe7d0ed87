// Frames per second between a product TAP and its adapter object, both
// ways, at 64 and 1,400 bytes, with the system calls each frame costs.
// Needs root: the program moves itself into a network namespace of its own
// (gone when it ends), keeps its registry in a temporary root, and injects
// frames with an AF_PACKET socket on the link (sendmmsg, which the read and
// write counts below leave out).
//
// Counters: reads/frame and writes/frame are the process's read(2) and
// write(2) calls (/proc/self/io), turns/frame the loop turns (one epoll_wait
// each).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <linux/if_packet.h>
#include <memory>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "common/log.h"
#include "netdev/device_record.h"
#include "platform/run_command.h"
#include "tapdev2/tap_win32.h"

namespace {

constexpr uint16_t ether_type = 0x88B5;
constexpr int batch = 256;

bool ip(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    int code = -1;
    return run_command(argv, 5000, &code) && code == 0;
}

struct counting_cb : tapdev_cb {
    void on_tap_config(bool) override {}
    void on_frame(uint8_t*, uint32_t len) override
    {
        ++frames;
        bytes += len;
    }
    void on_tap_close() override { closed = true; }
    uint64_t frames = 0, bytes = 0;
    bool closed = false;
};

// The namespace, the TAP, the loop and the adapter, made once for the run.
struct rig {
    evl loop;
    counting_cb cb;
    std::unique_ptr<tap_win32> tap;
    int pk = -1;
    int index = 0;
};

rig* set_up()
{
    static rig* r = nullptr;
    static bool tried = false;
    if (tried)
        return r;
    tried = true;
    char dir[] = "/tmp/tapdev2-bench-XXXXXX";
    if (geteuid() != 0 || !mkdtemp(dir) || unshare(CLONE_NEWNET) != 0)
        return nullptr;
    setenv("TARNELL_ROOT", dir, 1);
    std::atexit([] { std::filesystem::remove_all(getenv("TARNELL_ROOT")); });
    log_set_sink(nullptr);
    netdev_device d;
    if (!ip({"tuntap", "add", "mode", "tap", "name", "tnl0"}) || !netdev_device_new("tnl0", d)
        || !ip({"link", "set", "tnl0", "alias", "Tarnell"}) || !ip({"link", "set", "tnl0", "txqlen", "4096"}))
        return nullptr;
    // Quiet: the kernel sends nothing of its own on the link.
    run_command({"sysctl", "-q", "-w", "net.ipv6.conf.tnl0.disable_ipv6=1"}, 5000);
    if (!ip({"link", "set", "tnl0", "up"}))
        return nullptr;
    auto* g = new rig;
    if (!g->loop.init())
        return nullptr;
    g->tap = std::make_unique<tap_win32>("Tarnell", false, g->loop);
    if (!g->tap->init(&g->cb))
        return nullptr;
    g->index = int(if_nametoindex("tnl0"));
    g->pk = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ether_type));
    sockaddr_ll sa = {};
    sa.sll_family = AF_PACKET;
    sa.sll_protocol = htons(ether_type);
    sa.sll_ifindex = g->index;
    if (g->pk < 0 || bind(g->pk, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return nullptr;
    int big = 8 << 20;
    setsockopt(g->pk, SOL_SOCKET, SO_SNDBUFFORCE, &big, sizeof big);
    r = g;
    return r;
}

std::string frame(size_t len)
{
    std::string f(len, '\x5a');
    std::memset(f.data(), 0xFF, 6);
    const uint8_t src[6] = {0x02, 0x54, 0x4e, 0, 0, 1};
    std::memcpy(f.data() + 6, src, 6);
    f[12] = char(ether_type >> 8);
    f[13] = char(ether_type & 0xFF);
    return f;
}

struct io_counts {
    uint64_t reads = 0, writes = 0;
};

io_counts read_io()
{
    io_counts c;
    std::ifstream in("/proc/self/io");
    std::string key;
    uint64_t v = 0;
    while (in >> key >> v) {
        if (key == "syscr:")
            c.reads = v;
        else if (key == "syscw:")
            c.writes = v;
    }
    return c;
}

void set_counters(benchmark::State& state, const io_counts& a, const io_counts& b, uint64_t frames, uint64_t turns)
{
    if (!frames)
        return;
    state.SetItemsProcessed(int64_t(frames));
    state.counters["reads/frame"] = double(b.reads - a.reads) / double(frames);
    state.counters["writes/frame"] = double(b.writes - a.writes) / double(frames);
    state.counters["turns/frame"] = double(turns) / double(frames);
}

// The kernel hands frames to the TAP; the loop reads them to on_frame.
void tap_to_on_frame(benchmark::State& state)
{
    rig* g = set_up();
    if (!g) {
        state.SkipWithError("needs root, the ip command and /dev/net/tun");
        return;
    }
    const std::string f = frame(size_t(state.range(0)));
    std::vector<iovec> iov(batch, iovec{const_cast<char*>(f.data()), f.size()});
    std::vector<mmsghdr> msgs(batch);
    for (int i = 0; i < batch; ++i) {
        msgs[size_t(i)] = {};
        msgs[size_t(i)].msg_hdr.msg_iov = &iov[size_t(i)];
        msgs[size_t(i)].msg_hdr.msg_iovlen = 1;
    }
    uint64_t turns = 0, frames = 0;
    io_counts before = read_io();
    for (auto _ : state) {
        state.PauseTiming();
        uint64_t want = g->cb.frames;
        int sent = 0;
        while (sent < batch) {
            int n = sendmmsg(g->pk, msgs.data() + sent, unsigned(batch - sent), 0);
            if (n <= 0)
                break;
            sent += n;
        }
        want += uint64_t(sent);
        state.ResumeTiming();
        while (g->cb.frames < want && !g->cb.closed) {
            g->loop.run_once(100);
            ++turns;
        }
        frames += uint64_t(sent);
    }
    set_counters(state, before, read_io(), frames, turns);
    state.SetBytesProcessed(int64_t(frames * f.size()));
}

// write hands frames to the TAP, straight to the device.
void write_to_tap(benchmark::State& state)
{
    rig* g = set_up();
    if (!g) {
        state.SkipWithError("needs root, the ip command and /dev/net/tun");
        return;
    }
    const std::string f = frame(size_t(state.range(0)));
    uint64_t frames = 0;
    io_counts before = read_io();
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            g->tap->write(reinterpret_cast<const uint8_t*>(f.data()), uint32_t(f.size()));
        frames += batch;
    }
    set_counters(state, before, read_io(), frames, 0);
    state.SetBytesProcessed(int64_t(frames * f.size()));
    state.counters["dropped"] = double(g->tap->write_drops());
}

BENCHMARK(tap_to_on_frame)->Arg(64)->Arg(1400);
BENCHMARK(write_to_tap)->Arg(64)->Arg(1400);

} // namespace
