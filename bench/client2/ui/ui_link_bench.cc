// The engine link's costs: engine messages from a socket through the
// worker's loop to the dispatcher, a queue of requests drained to the
// socket, the model events of a large re-sync in one batch, and one
// statistics pass (1,000 peers with 4 links, about 51 MB in pieces of at
// most Ipc.IoBuff) from the socket to the model. The socket is one end of
// a socketpair under the link's own pipe stack with 1 MiB limits; a thread
// plays the engine at the other end.

#include "client2/shared/peer_info.h"
#include "client2/shared/peer_stats.h"
#include "client2/shared/shared_member.h"
#include "client2/shared/shared_network.h"
#include "client2/ui/link/the_ipc_peer.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"
#include "stack/io_buf_pipe.h"
#include "stack/io_dgm_pipe.h"
#include "stack/io_obj_pipe.h"
#include "stats_pass.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The benchmarks encode their messages before the timed loop and then run them through a linked
// fixture, which joins an event loop, the link and a ui model on the benchmark's own thread.
// Incoming bytes go from the engine thread through the socket to the loop, wait in posted, and
// reach the model when turn() delivers them. The counter's callbacks tell the benchmark when a
// pass is complete. The outgoing benchmark runs only the loop, and the batch benchmark calls the
// dispatcher directly, without the socket.
constexpr uint32_t io_limit = 1u << 20;
using bench_stats::link_count;
using bench_stats::peer_count;
using bench_stats::peer_id;

// Puts a four-byte length before the message; the length counts the message alone, so a 10-byte
// message adds 14 bytes to out.
void frame(bytes& out, const bytes& msg)
{
    msg_put_u32(out, uint32_t(msg.size()));
    out += msg;
}

// A stream socket may take only part of the data, so off moves on by what was accepted: if 60 of
// 100 bytes go, the next write starts at byte 60. An error ends the loop silently.
void write_all(int fd, const bytes& data)
{
    for (size_t off = 0; off < data.size();) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n <= 0)
            return;
        off += size_t(n);
    }
}

// Drops what it reads and only counts it. A read is bounded by the 64 KiB buffer, not by what is
// still wanted, so got may end above want; end of stream or an error returns early.
void read_count(int fd, size_t want)
{
    std::vector<char> buf(1 << 16);
    for (size_t got = 0; got < want;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0)
            return;
        got += size_t(n);
    }
}

// Plain integers suffice because the callbacks run inside turn(), on the thread that also tests
// the counts.
struct counter : ui_cb {
    size_t typing = 0;
    size_t stats = 0;
    void on_im_typing(const std::string&) override { ++typing; }
    void on_peer_stats(win32_peer*) override { ++stats; }
};

// A ready link over one end of a socketpair, on a loop of its own; the
// test's thread is both the worker and the GUI thread.
struct linked {
    // The order of these members matters: link is built from loop, and u from cfg, sta and link,
    // so each must follow what it is given.
    evl loop;
    std::vector<std::pair<int, intptr_t>> posted;
    the_ipc_peer link{[this](int kind, intptr_t arg) { posted.emplace_back(kind, arg); }, loop};
    win32_config cfg;
    win32_state sta;
    ui u{cfg, sta, link};
    counter c;
    int engine_fd = -1;

    linked()
    {
        loop.init();
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            return;
        engine_fd = sv[1];
        link.attach(dgm_pipe_create(buf_pipe_create(obj_pipe_create(sv[0], loop), io_limit), io_limit, false));
        // The thread at the other end plays no handshake, so the state is set by hand.
        link.state = IPCS_ready;
        ui_add_cb(u, &c);
    }
    // The listener is a member, so it is unregistered while both it and the model still exist. An
    // engine_fd of -1 means that no socket pair was made.
    ~linked()
    {
        ui_del_cb(u, &c);
        link.detach();
        if (engine_fd >= 0)
            ::close(engine_fd);
    }

    void turn()
    {
        loop.run_once(10);
        // Delivering a message may post another, and growing the vector during the walk would
        // invalidate its iterators. The batch is therefore moved out first, and later posts wait
        // for the next turn.
        auto now = std::move(posted);
        posted.clear();
        for (auto [kind, arg] : now)
            link.do_message(u, kind, arg);
    }
};

void BM_ui_link_small_messages(benchmark::State& bs)
{
    log_sink_hook old = log_get_sink();
    log_set_sink(nullptr);
    constexpr size_t count = 100000;
    bytes all;
    bytes msg(1, char(IPC_ev_im_typing));
    msg_put_string(msg, "123456789");
    for (size_t i = 0; i < count; i++)
        frame(all, msg);
    linked l;
    for (auto _ : bs) {
        l.c.typing = 0;
        // Writing needs a thread of its own: the data exceeds what a socket buffers, so a write on
        // this thread would block with nobody reading.
        std::thread engine([&] { write_all(l.engine_fd, all); });
        while (l.c.typing < count)
            l.turn();
        engine.join();
    }
    bs.SetItemsProcessed(int64_t(bs.iterations()) * int64_t(count));
    log_set_sink(old);
}
// Wall time is used because CPU time would leave out the engine thread and the waits on the
// socket.
BENCHMARK(BM_ui_link_small_messages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ui_link_outgoing(benchmark::State& bs)
{
    log_sink_hook old = log_get_sink();
    log_set_sink(nullptr);
    constexpr size_t count = 10000;
    bytes msg(1, char(IPC_get_peer_cfg));
    msg_put_string(msg, "123456789");
    linked l;
    for (auto _ : bs) {
        std::atomic<bool> done{false};
        std::thread engine([&] {
            // The 4 is the length prefix that the link's pipes put before each request.
            read_count(l.engine_fd, count * (msg.size() + 4));
            done = true;
        });
        for (size_t i = 0; i < count; i++)
            l.link.send(msg);
        // Only the loop can push the queued requests out, so it has to run until the reader has
        // them all; joining first would wait forever.
        while (!done)
            l.loop.run_once(1);
        engine.join();
    }
    bs.SetItemsProcessed(int64_t(bs.iterations()) * int64_t(count));
    log_set_sink(old);
}
BENCHMARK(BM_ui_link_outgoing)->Unit(benchmark::kMillisecond)->UseRealTime();

// A re-sync after a restart of the engine: three networks, 1,000 peers and
// each peer a member of every network, inside one batch, into an empty model.
void BM_ui_model_batch(benchmark::State& bs)
{
    log_sink_hook old = log_get_sink();
    log_set_sink(nullptr);
    std::vector<bytes> msgs;
    msgs.push_back(bytes{char(IPC_batch), 1});
    const char* nets[] = {"net-a", "net-b", "net-c"};
    for (const char* id : nets) {
        shared_network n;
        n.id = id;
        n.online = 1;
        bytes m(1, char(IPC_set_network));
        shared_network_write(m, n);
        msgs.push_back(m);
    }
    for (int i = 0; i < peer_count; i++) {
        peer_info r;
        r.peer.id = peer_id(i);
        r.peer.nickname = "peer " + std::to_string(i);
        r.links.resize(2);
        r.links[0].id = 1;
        r.links[0].kind = 1;
        r.links[1].id = 2;
        r.links[1].kind = 2;
        bytes m(1, char(IPC_set_peer));
        peer_info_write(m, r);
        msgs.push_back(m);
    }
    // A member message names its network and its peer by id, so both kinds come earlier in the
    // batch.
    for (const char* id : nets) {
        for (int i = 0; i < peer_count; i++) {
            bytes m(1, char(IPC_set_member));
            msg_put_string(m, id);
            msg_put_string(m, peer_id(i));
            shared_member_write(m, shared_member{1, 0, 0, 0, 0});
            msgs.push_back(m);
        }
    }
    // With 1,000 peers the batch is 1 + 3 + 1,000 + 3,000 + 1 = 4,005 messages.
    msgs.push_back(bytes{char(IPC_batch), 0});
    for (auto _ : bs) {
        bs.PauseTiming();
        // A new fixture for each iteration keeps the model empty at the start; building and
        // destroying it stay outside the timing.
        auto l = std::make_unique<linked>();
        bs.ResumeTiming();
        for (const bytes& m : msgs)
            ui_ipc_dispatch(l->u, m);
        benchmark::DoNotOptimize(l->u.peer_count());
        bs.PauseTiming();
        l.reset();
        bs.ResumeTiming();
    }
    bs.SetItemsProcessed(int64_t(bs.iterations()) * int64_t(msgs.size()));
    log_set_sink(old);
}
BENCHMARK(BM_ui_model_batch)->Unit(benchmark::kMillisecond);

void BM_ui_link_stats_pass(benchmark::State& bs)
{
    log_sink_hook old = log_get_sink();
    log_set_sink(nullptr);
    linked l;
    for (int i = 0; i < peer_count; i++) {
        auto p = std::make_unique<win32_peer>();
        p->id = peer_id(i);
        for (int j = 0; j < link_count; j++) {
            auto k = std::make_unique<peer_link>();
            k->id = uint32_t(j + 1);
            k->kind = LINK_T_direct;
            p->tunnel.links.push_back(std::move(k));
        }
        p->update_state();
        l.u.adopt_peer(std::move(p));
    }
    bytes all;
    const std::vector<bytes> pieces = bench_stats::stats_pass();
    for (const bytes& p : pieces)
        frame(all, p);
    for (auto _ : bs) {
        l.c.stats = 0;
        std::thread engine([&] { write_all(l.engine_fd, all); });
        // Testing the state as well ends the wait when the link fails, since the missing callbacks
        // would then never come.
        while (l.c.stats < size_t(peer_count) && l.link.state == IPCS_ready)
            l.turn();
        engine.join();
        if (l.link.state != IPCS_ready) {
            bs.SkipWithError("the link died");
            break;
        }
    }
    bs.counters["pieces"] = double(pieces.size());
    // The byte count includes the four-byte prefix of each piece.
    bs.SetBytesProcessed(int64_t(bs.iterations()) * int64_t(all.size()));
    log_set_sink(old);
}
BENCHMARK(BM_ui_link_stats_pass)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
