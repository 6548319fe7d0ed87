// Statistics of a large engine over the real control socket, in this process
// on a loop with a stepped clock: a user interface subscribed to every peer
// reads every peer's record pass after pass, and one that stops reading
// stays connected without making the engine hold more.

#include "client2/engine/win32/ipc_win32.h"

#include "client2/engine/engine.h"
#include "client2/engine/ipc/ipc_hub.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/win32/engine_host.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "client2/shared/peer_stats.h"
#include "platform/local_socket.h"
#include "support/temp_dir.h"
#include "ui_end.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t peer_count = 1000;
constexpr uint32_t links_per_peer = 4;

// The wire's numbers, written here rather than taken from the engine.
constexpr uint8_t req_stats = 36;
constexpr uint8_t ev_peer_stats = 140;

class stats_socket : public ::testing::Test {
protected:
    stats_socket() : eng((loop.init(), loop), cfg, st, engine_parts{services}) { cfg.config_dir = dir.path(); }
    ~stats_socket() override
    {
        clients.clear();
        eng.ipc().drop_clients();
        server.reset();
        eng.ros().clear_peers();
    }

    void SetUp() override
    {
        settings.pipe_name = dir.file("ctl.sock");
        server = std::make_unique<ipc_win32>(eng.ipc(), [this] { return settings; }, loop, ipc_win32::limits());
        ASSERT_TRUE(server->listen());
        make_peers();
    }

    void turn()
    {
        for (int i = 0; i < 4; ++i)
            loop.run_once(0);
    }

    // Until `done` holds, or a bound far past what the socket's small
    // buffers need for a pass.
    template <typename F> bool turn_until(F done)
    {
        for (int i = 0; i < 200000; ++i) {
            turn();
            if (done())
                return true;
        }
        return false;
    }

    // A user interface past its greeting, hello and sync, subscribed to the
    // statistics of every peer.
    ui_end* subscribed_ui()
    {
        clients.push_back(std::make_unique<ui_end>());
        ui_end* c = clients.back().get();
        EXPECT_EQ(local_connect(settings.pipe_name, c->fd), 0);
        EXPECT_EQ(send(c->fd, "", 1, MSG_NOSIGNAL), 1);
        turn();
        char answer = 1;
        EXPECT_EQ(recv(c->fd, &answer, 1, 0), 1);
        EXPECT_EQ(answer, 0);

        c->put(bytes{1, 28});
        bytes sync{2};
        msg_put_string(sync, "en");
        msg_put_u32(sync, 0);
        c->put(sync);
        bool synced = turn_until([&] {
            for (const bytes& m : c->take())
                if (!m.empty() && m[0] == 2)
                    return true;
            return false;
        });
        EXPECT_TRUE(synced);
        bytes sub{char(req_stats)};
        msg_put_string(sub, "");
        msg_put_u8(sub, 1);
        c->put(sub);
        turn();
        return c;
    }

    void make_peers()
    {
        for (uint32_t i = 0; i < peer_count; ++i) {
            // The peer's tunnel and its links attach their statistics
            // themselves.
            auto p = eng.tun().make_peer(std::to_string(100000000 + i));
            for (uint32_t j = 0; j < links_per_peer; ++j) {
                auto l = eng.tun().make_link(p->tun);
                l->id = i * links_per_peer + j + 1;
                p->tun.links.push_back(l);
                l->tid = l->id;
                eng.tun().file_link(*l);
            }
            eng.ros().adopt_peer(p);
        }
    }

    void all_links_changed()
    {
        eng.ros().for_each_peer([](peer& p) {
            for (auto& l : p.tun.links)
                l->stats_changed = true;
        });
    }

    // The engine's client with the given place in the order of connection.
    ipc_peer* engine_client(size_t index)
    {
        std::map<uint32_t, ipc_peer*> by_id;
        eng.ipc().for_each_client([&](ipc_peer* c) { by_id[c->id] = c; });
        auto it = by_id.begin();
        std::advance(it, index);
        return it->second;
    }

    int64_t now = 100000;
    evl loop{evl_clock{[this] { return now; }, [] { return int64_t(time(nullptr)); }}};
    temp_dir dir;
    win32_config cfg;
    win32_state st{cfg};
    win32_host_services services;
    engine eng;
    ipc_win32::settings settings;
    std::unique_ptr<ipc_win32> server;
    std::vector<std::unique_ptr<ui_end>> clients;
};

} // namespace

// Each pass's statistics are far larger than the pipe's buffer: they leave in
// pieces as the reader drains the socket, every piece a whole event within
// the largest message, and every peer's full record arrives in every pass.
// The client that reads nothing keeps its connection, and what the engine
// holds for it stays one pass's worth, however many passes go by.
TEST_F(stats_socket, a_reading_ui_gets_every_record_and_a_stalled_one_costs_one_pass)
{
    ui_end* reader = subscribed_ui();
    ui_end* stalled = subscribed_ui();
    ASSERT_EQ(eng.ipc().client_count(), 2u);
    ipc_peer* stalled_client = engine_client(1);
    const size_t largest = size_t(settings.io_buff_mib) << 20;

    std::vector<size_t> held;
    size_t pass_bytes = 0;
    for (int pass = 0; pass < 10; ++pass) {
        all_links_changed();
        now += cfg.link_stats;
        std::set<std::string> seen;
        size_t bytes_this_pass = 0;
        bool complete = turn_until([&] {
            for (const bytes& m : reader->take()) {
                if (m.empty() || uint8_t(m[0]) != ev_peer_stats)
                    continue;
                EXPECT_LE(m.size(), largest);
                bytes_this_pass += m.size();
                parser p(m);
                msg_get_u8(p);
                while (!p.at_end()) {
                    std::string id = msg_get_string(p);
                    EXPECT_EQ(msg_get_u8(p), 1) << "a full record";
                    stats_ctrl ctrl;
                    stats_ctrl_read(p, &ctrl);
                    tunnel_stats ts;
                    tunnel_stats_read(p, ts);
                    bytes links = msg_get_string(p);
                    parser lp(links);
                    uint32_t count = 0;
                    while (!lp.at_end()) {
                        EXPECT_EQ(msg_get_u8(lp), count);
                        link_stats ls;
                        link_stats_read(lp, ls);
                        ++count;
                    }
                    EXPECT_EQ(count, links_per_peer);
                    EXPECT_TRUE(seen.insert(id).second) << "twice in one pass: " << id;
                }
            }
            return seen.size() == peer_count;
        });
        ASSERT_TRUE(complete) << "pass " << pass << ": " << seen.size() << " peers read";
        ASSERT_FALSE(reader->closed);
        if (pass == 0)
            pass_bytes = bytes_this_pass;
        EXPECT_GT(bytes_this_pass, 8 * largest) << "the pass must not fit the pipe at once";
        held.push_back(stalled_client->stats_waiting());
    }

    EXPECT_EQ(eng.ipc().client_count(), 2u) << "no client was dropped";
    stalled->take();
    EXPECT_FALSE(stalled->closed);
    // Once its socket and its pipe are full, the stalled client holds one
    // whole pass in the engine, and no more however many passes go by.
    EXPECT_LE(held.back(), pass_bytes);
    for (size_t i = 2; i < held.size(); ++i)
        EXPECT_EQ(held[i], held[1]) << "each pass replaced what the stalled client had not taken";
}
