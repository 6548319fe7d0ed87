// Bursts of chat lines over the real control socket, in this process on a
// loop that the test turns: a peer's long text reaches the engine as lines
// of 1 KiB, thousands at once, far more than a client's pipe may hold
// (Ipc.IoBuff, 1 MiB). A user interface that reads slowly, or not for a
// while, keeps its link and gets every line once and in order; the lines
// that one which ends had not got are kept for the next interface; and one
// that stops reading holds at most eight times Ipc.IoBuff in the engine,
// past which it is let go and what it held is kept. Before, the engine
// wrote every line into the client's pipe at once and dropped the client,
// with the lines in its pipe, when the pipe passed its limit.

#include "client2/engine/win32/ipc_win32.h"

#include "client2/engine/engine.h"
#include "client2/engine/ipc/ipc_hub.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/session/server_session.h"
#include "client2/engine/session/session_chat.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/win32/engine_host.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "client2/shared/chat_records.h"
#include "platform/local_socket.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui_end.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The wire's numbers, written here rather than taken from the engine.
constexpr uint8_t req_im_dequeue = 10;
constexpr uint8_t ev_set_peer = 133;
constexpr uint8_t ev_im_message = 137;
constexpr uint8_t chat_message = 2;
constexpr uint8_t result_ok = 1;
constexpr size_t line_size = 1024;

const std::string peer_id = "900000002";

// Line `i` of a burst: 1 KiB, named by its number.
std::string line(size_t i)
{
    char head[24];
    std::snprintf(head, sizeof head, "<%05zu> ", i);
    std::string s = head;
    s.resize(line_size, char('a' + i % 26));
    return s;
}

// A user interface's view of the lines: what it got, in order.
struct lines_seen {
    std::vector<std::string> texts;
    // Takes the chat lines of the peer among `msgs`.
    void add(const std::vector<bytes>& msgs)
    {
        for (const bytes& m : msgs) {
            if (m.empty() || uint8_t(m[0]) != ev_im_message)
                continue;
            parser p(m);
            msg_get_u8(p);
            EXPECT_EQ(msg_get_string(p), peer_id);
            EXPECT_EQ(msg_get_u8(p), 0);
            im_record r;
            im_record_read(p, r);
            EXPECT_EQ(r.from, peer_id);
            texts.push_back(r.text);
        }
    }
};

// Lines [first, first + count) in order, each once, and nothing else.
::testing::AssertionResult all_lines(const std::vector<std::string>& got, size_t first, size_t count)
{
    if (got.size() != count)
        return ::testing::AssertionFailure() << got.size() << " lines, not " << count;
    for (size_t i = 0; i < count; ++i)
        if (got[i] != line(first + i))
            return ::testing::AssertionFailure() << "line " << i << " is " << got[i].substr(0, 8);
    return ::testing::AssertionSuccess();
}

class chat_socket : public ::testing::Test {
protected:
    chat_socket() : eng((loop.init(), loop), cfg, st, engine_parts{services}) { cfg.config_dir = dir.path(); }
    ~chat_socket() override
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
        eng.ros().adopt_peer(eng.tun().make_peer(peer_id));
    }

    void turn()
    {
        for (int i = 0; i < 4; ++i)
            loop.run_once(0);
    }

    template <typename F> bool turn_until(F done)
    {
        for (int i = 0; i < 200000; ++i) {
            turn();
            if (done())
                return true;
        }
        return false;
    }

    // A user interface past its greeting, hello and sync; the set_peer of
    // the sync's batch in `synced`.
    ui_end* synced_ui(std::vector<bytes>* synced = nullptr)
    {
        clients.push_back(std::make_unique<ui_end>());
        ui_end* c = clients.back().get();
        EXPECT_EQ(local_connect(settings.pipe_name, c->fd), 0);
        EXPECT_EQ(send(c->fd, "", 1, MSG_NOSIGNAL), 1);
        turn();
        char answer = 1;
        EXPECT_EQ(recv(c->fd, &answer, 1, 0), 1);
        EXPECT_EQ(answer, 0);
        c->put(bytes{1, 27});
        bytes sync{2};
        msg_put_string(sync, "en");
        msg_put_u32(sync, 0);
        c->put(sync);
        EXPECT_TRUE(turn_until([&] {
            for (const bytes& m : c->take()) {
                if (synced)
                    synced->push_back(m);
                if (!m.empty() && m[0] == 2)
                    return true;
            }
            return false;
        }));
        return c;
    }

    // Lines [first, first + count) from the peer, as its packets bring them.
    void peer_writes(size_t first, size_t count)
    {
        peer* p = eng.ros().find_peer(peer_id);
        ASSERT_NE(p, nullptr);
        for (size_t i = first; i < first + count; ++i) {
            bytes packet(1, char(chat_message));
            packet += line(i);
            parser r(packet);
            eng.ses().chat().on_rddp_chat(p, r, 1700000000);
        }
    }

    // The `count` lines the engine keeps for the next interface, as a new
    // one gets them: sync (the peer unread), then im_dequeue, whose answer
    // carries what fits one frame, the rest following as chat lines.
    std::vector<std::string> next_interface_takes_kept(size_t count)
    {
        std::vector<bytes> synced;
        ui_end* c = synced_ui(&synced);
        bool unread = false;
        for (const bytes& m : synced)
            unread |= !m.empty() && uint8_t(m[0]) == ev_set_peer;
        EXPECT_TRUE(unread);
        bytes req{char(req_im_dequeue)};
        msg_put_u8(req, 0);
        msg_put_string(req, peer_id);
        c->put(req);
        std::vector<std::string> texts;
        EXPECT_TRUE(turn_until([&] {
            for (const bytes& m : c->take()) {
                if (!m.empty() && uint8_t(m[0]) == ev_im_message) {
                    EXPECT_FALSE(texts.empty()) << "a line came before the answer";
                    lines_seen rest;
                    rest.add({m});
                    texts.insert(texts.end(), rest.texts.begin(), rest.texts.end());
                    continue;
                }
                if (m.empty() || uint8_t(m[0]) != req_im_dequeue)
                    continue;
                parser p(m);
                msg_get_u8(p);
                EXPECT_EQ(msg_get_u8(p), result_ok);
                EXPECT_EQ(msg_get_u8(p), 0);
                EXPECT_EQ(msg_get_string(p), peer_id);
                std::vector<im_record> part;
                im_record_list_read(p, part);
                for (const im_record& r : part)
                    texts.push_back(r.text);
            }
            return texts.size() >= count;
        }));
        return texts;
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

    size_t kept_in_engine() { return eng.ros().find_peer(peer_id)->messages.size(); }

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

// Two texts of 1,000,000 bytes: 1,954 lines, twice the pipe's limit. The
// interface reads nothing while they come, then reads 4 KiB a turn.
TEST_F(chat_socket, an_interface_that_stops_reading_keeps_its_link_and_gets_every_line_in_order)
{
    ui_end* ui = synced_ui();
    ipc_peer* client = engine_client(0);
    constexpr size_t count = 1954;
    peer_writes(0, count);
    turn();
    ASSERT_EQ(eng.ipc().client_count(), 1u) << "the burst ended the link";
    EXPECT_GT(client->held_bytes(), size_t(settings.io_buff_mib) << 20) << "the rest waits in the engine";
    // What waits for the interface counts as held for it (Chat.KeptMiB).
    EXPECT_EQ(eng.ipc().kept_bytes(), client->held_bytes());

    lines_seen seen;
    EXPECT_TRUE(turn_until([&] {
        seen.add(ui->take(4096));
        return seen.texts.size() >= count || ui->closed;
    }));
    EXPECT_FALSE(ui->closed);
    EXPECT_TRUE(all_lines(seen.texts, 0, count));
    EXPECT_EQ(client->held_bytes(), 0u);
    EXPECT_EQ(kept_in_engine(), 0u) << "none was kept besides";
    EXPECT_EQ(eng.ipc().kept_bytes(), 0u);
}

// The interface reads what its socket holds, part-way through the burst,
// and ends (as its orderly end does): what the engine had not got into
// its socket whole, the line half written included, comes to the next
// interface, so the two have every line once and in order between them.
TEST_F(chat_socket, lines_an_ending_interface_did_not_get_are_kept_for_the_next)
{
    log_capture logs;
    ui_end* ui = synced_ui();
    constexpr size_t count = 1954;
    peer_writes(0, count);
    lines_seen first;
    ASSERT_TRUE(turn_until([&] {
        first.add(ui->take(4096));
        return first.texts.size() >= 500 || ui->closed;
    }));
    // Nothing more comes while the loop stands still.
    first.add(ui->take());
    ui->end();
    ASSERT_TRUE(turn_until([&] { return eng.ipc().client_count() == 0; }));
    ASSERT_TRUE(all_lines(first.texts, 0, first.texts.size()));
    ASSERT_LT(first.texts.size(), count);
    EXPECT_EQ(kept_in_engine(), count - first.texts.size());
    EXPECT_TRUE(logs.contains(" chat lines and system messages, they are kept for the next user interface\n"));
    // Kept, they count once, by their texts and senders.
    size_t kept = 0;
    for (const im_record& r : eng.ros().find_peer(peer_id)->messages)
        kept += r.text.size() + r.from.size();
    EXPECT_EQ(eng.ipc().kept_bytes(), kept);

    EXPECT_TRUE(all_lines(next_interface_takes_kept(count - first.texts.size()), first.texts.size(),
                          count - first.texts.size()));
    EXPECT_EQ(kept_in_engine(), 0u);
    EXPECT_EQ(eng.ipc().kept_bytes(), 0u) << "every line the next interface took whole";
}

// An interface that reads nothing while more than eight times Ipc.IoBuff
// (8 MiB) of lines comes is let go at that bound, with a log line, and
// never holds more. Alone, what it had not got whole is kept for the next
// interface; beside one that reads, that one has every line and nothing
// is kept twice.
TEST_F(chat_socket, an_interface_that_stops_reading_holds_at_most_the_bound_then_is_let_go)
{
    const struct {
        const char* name;
        bool beside_a_reader;
    } rounds[] = {{"alone", false}, {"beside a reader", true}};
    const size_t limit = eng.ipc().held_limit();
    ASSERT_EQ(limit, size_t(8) << 20);
    // Past the bound, in steps of 100.
    const size_t count = (limit / line_size / 100 + 10) * 100;
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        clients.clear();
        ASSERT_TRUE(turn_until([&] { return eng.ipc().client_count() == 0; }));
        log_capture logs;
        ui_end* stalled = synced_ui();
        ipc_peer* stalled_client = engine_client(0);
        ui_end* reader = round.beside_a_reader ? synced_ui() : nullptr;
        lines_seen read;
        size_t most_held = 0;
        for (size_t sent = 0; sent < count; sent += 100) {
            peer_writes(sent, 100);
            if (eng.ipc().client_count() == (reader ? 2u : 1u))
                most_held = std::max(most_held, stalled_client->held_bytes());
            if (reader) {
                ASSERT_TRUE(turn_until([&] {
                    read.add(reader->take());
                    return read.texts.size() == sent + 100;
                }));
            }
        }
        EXPECT_LE(most_held, limit);
        EXPECT_EQ(eng.ipc().client_count(), reader ? 1u : 0u) << "the stalled one is let go";
        EXPECT_EQ(logs.count("bytes of chat and system messages waiting, the most it may have is "), 1u);

        // It ends: its socket holds the lines it got whole.
        lines_seen got;
        EXPECT_TRUE(turn_until([&] {
            got.add(stalled->take());
            return stalled->closed;
        }));
        ASSERT_TRUE(all_lines(got.texts, 0, got.texts.size()));
        ASSERT_LT(got.texts.size(), count);
        if (reader) {
            EXPECT_TRUE(all_lines(read.texts, 0, count));
            EXPECT_EQ(kept_in_engine(), 0u) << "the reader has them";
            continue;
        }
        EXPECT_EQ(kept_in_engine(), count - got.texts.size());
        EXPECT_TRUE(all_lines(next_interface_takes_kept(count - got.texts.size()), got.texts.size(),
                              count - got.texts.size()));
    }
}
