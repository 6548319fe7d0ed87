// Bursts of chat lines over the real control socket, in this process on a
// loop that the test turns: a peer's long text reaches the engine as lines
// of 1 KiB, thousands at once, far more than a client's pipe may hold
// (Ipc.IoBuff, 1 MiB). Each line stays in the engine until an interface
// receipts it. One that reads slowly, or not for a while, keeps its link,
// is written at most the receipt window without a receipt, and gets every
// line once and in order; the lines that one which ends had not receipted
// go to the next interface first, in order, before newer ones. Before, the
// engine forgot a line once it was in a socket, and let go an interface
// with eight times Ipc.IoBuff waiting, again and again.

#include "client2/engine/win32/ipc_win32.h"

#include "client2/engine/engine.h"
#include "client2/engine/ipc/chat_outbox.h"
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
constexpr uint8_t req_im_receipt = 45;
constexpr uint8_t ev_im_message = 137;
constexpr uint8_t chat_message = 2;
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

// A user interface's view of the lines: what it got, in order, and the
// engine's run and the number of the last.
struct lines_seen {
    std::vector<std::string> texts;
    uint64_t run = 0;
    uint64_t last = 0;
    // Takes the chat lines of the peer among `msgs`.
    void add(const std::vector<bytes>& msgs)
    {
        for (const bytes& m : msgs) {
            if (m.empty() || uint8_t(m[0]) != ev_im_message)
                continue;
            parser p(m);
            msg_get_u8(p);
            run = msg_get_u64(p);
            last = msg_get_u64(p);
            EXPECT_EQ(msg_get_string(p), peer_id);
            EXPECT_EQ(msg_get_u8(p), 0);
            im_record r;
            im_record_read(p, r);
            EXPECT_EQ(r.from, peer_id);
            texts.push_back(r.text);
        }
    }
    // The receipt of every line got so far.
    bytes receipt() const
    {
        bytes m(1, char(req_im_receipt));
        msg_put_u64(m, run);
        msg_put_u64(m, last);
        msg_put_u8(m, 0);
        return m;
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

    // A user interface past its greeting, hello and sync; what it read until
    // then in `synced` (the lines that came right behind the sync answer
    // too).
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
        c->put(bytes{1, 28});
        bytes sync{2};
        msg_put_string(sync, "en");
        msg_put_u32(sync, 0);
        c->put(sync);
        bool done = false;
        EXPECT_TRUE(turn_until([&] {
            for (const bytes& m : c->take()) {
                if (synced)
                    synced->push_back(m);
                done |= !m.empty() && m[0] == 2;
            }
            return done;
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

    // The engine's client with the given place in the order of connection.
    ipc_peer* engine_client(size_t index)
    {
        std::map<uint32_t, ipc_peer*> by_id;
        eng.ipc().for_each_client([&](ipc_peer* c) { by_id[c->id] = c; });
        auto it = by_id.begin();
        std::advance(it, index);
        return it->second;
    }

    size_t kept_in_engine() { return eng.ipc().outbox().size(); }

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
// interface reads nothing while they come, then reads 4 KiB a turn, and
// receipts what it read now and then; what it receipted leaves the engine.
TEST_F(chat_socket, an_interface_that_stops_reading_keeps_its_link_and_gets_every_line_in_order)
{
    ui_end* ui = synced_ui();
    ipc_peer* client = engine_client(0);
    constexpr size_t count = 1954;
    peer_writes(0, count);
    turn();
    ASSERT_EQ(eng.ipc().client_count(), 1u) << "the burst ended the link";
    EXPECT_EQ(kept_in_engine(), count);
    EXPECT_LE(client->unreceipted_bytes(), eng.ipc().receipt_window());
    // Written to the interface without a receipt, every line still counts
    // as held for it (Chat.KeptMiB).
    EXPECT_GE(eng.ipc().kept_bytes(), count * chat_outbox::line_overhead + client->unreceipted_bytes());

    lines_seen seen;
    size_t receipted = 0;
    EXPECT_TRUE(turn_until([&] {
        seen.add(ui->take(4096));
        if (seen.texts.size() >= receipted + 300) {
            receipted = seen.texts.size();
            ui->put(seen.receipt());
        }
        return seen.texts.size() >= count || ui->closed;
    }));
    EXPECT_FALSE(ui->closed);
    EXPECT_TRUE(all_lines(seen.texts, 0, count));
    ui->put(seen.receipt());
    EXPECT_TRUE(turn_until([&] { return kept_in_engine() == 0; }));
    EXPECT_EQ(client->unreceipted_bytes(), 0u);
    EXPECT_EQ(eng.ipc().kept_bytes(), 0u);
}

// The interface reads part of the burst, receipts some of what it read and
// ends: every line it did not receipt, those it read included, comes to the
// next interface first, in order, before the lines that came meanwhile;
// the end is logged with what stays.
TEST_F(chat_socket, lines_an_ending_interface_did_not_receipt_go_to_the_next_first_in_order)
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
    ASSERT_TRUE(all_lines(first.texts, 0, first.texts.size()));
    lines_seen receipted;
    receipted.run = first.run;
    receipted.last = 300;
    ui->put(receipted.receipt());
    ASSERT_TRUE(turn_until([&] { return kept_in_engine() == count - 300; }));
    ui->end();
    ASSERT_TRUE(turn_until([&] { return eng.ipc().client_count() == 0; }));
    EXPECT_TRUE(logs.contains("ipc: client 1: its link ended on an error") || logs.contains("ipc: client 1 closed"))
        << logs.text();
    // This hub keeps no file (it was never started), and its log says so.
    EXPECT_TRUE(logs.contains(" lines without one stay for the next user interface, in the engine's memory only\n"))
        << logs.text();
    // The lines without a receipt count as held until one comes.
    EXPECT_GE(eng.ipc().kept_bytes(), (count - 300) * chat_outbox::line_overhead);
    peer_writes(count, 46);

    std::vector<bytes> synced;
    ui_end* next = synced_ui(&synced);
    lines_seen second;
    second.add(synced);
    EXPECT_TRUE(turn_until([&] {
        second.add(next->take());
        if (second.texts.size() >= 500 && second.last > receipted.last) {
            next->put(second.receipt());
            receipted.last = second.last;
        }
        return second.texts.size() >= count + 46 - 300 || next->closed;
    }));
    EXPECT_TRUE(all_lines(second.texts, 300, count + 46 - 300));
}

// An interface that reads nothing while three receipt windows of lines
// come is written at most the window, keeps its link and is never let go;
// once it reads and receipts, it gets every line once and in order, also
// beside one that reads and receipts as they come: a line leaves the engine
// only once every interface linked when it came kept it. Before, the
// reader's receipts let go of the lines the stalled one was never written,
// and it jumped over them.
TEST_F(chat_socket, an_interface_that_stops_reading_is_never_let_go_and_waits_at_the_window)
{
    const struct {
        const char* name;
        bool beside_a_reader;
    } rounds[] = {{"alone", false}, {"beside a reader", true}};
    const size_t window = eng.ipc().receipt_window();
    ASSERT_EQ(window, size_t(4) << 20);
    // Three windows, in steps of 100.
    const size_t count = (3 * window / line_size / 100 + 1) * 100;
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        clients.clear();
        ASSERT_TRUE(turn_until([&] { return eng.ipc().client_count() == 0; }));
        ASSERT_EQ(kept_in_engine(), 0u);
        log_capture logs;
        ui_end* stalled = synced_ui();
        ipc_peer* stalled_client = engine_client(0);
        ui_end* reader = round.beside_a_reader ? synced_ui() : nullptr;
        lines_seen read;
        uint64_t most_unreceipted = 0;
        for (size_t sent = 0; sent < count; sent += 100) {
            peer_writes(sent, 100);
            turn();
            most_unreceipted = std::max(most_unreceipted, stalled_client->unreceipted_bytes());
            if (reader) {
                ASSERT_TRUE(turn_until([&] {
                    read.add(reader->take());
                    return read.texts.size() == sent + 100;
                }));
                reader->put(read.receipt());
            }
        }
        EXPECT_LE(most_unreceipted, window);
        EXPECT_EQ(eng.ipc().client_count(), reader ? 2u : 1u) << "nobody is let go";
        EXPECT_EQ(logs.count("closing it"), 0u);
        // Beside the reader, which kept every line, the lines still wait
        // for the stalled interface, linked when they came.
        if (reader) {
            EXPECT_TRUE(all_lines(read.texts, 0, count));
        }
        turn();
        EXPECT_EQ(kept_in_engine(), count);
        // It reads again, without a receipt: the engine writes the window
        // and waits.
        lines_seen got;
        const auto written = [&] { return stalled_client->unreceipted_bytes(); };
        EXPECT_TRUE(turn_until([&] {
            got.add(stalled->take());
            return written() + line_size + 64 > window;
        }));
        for (int i = 0; i < 50; i++) {
            turn();
            got.add(stalled->take());
        }
        EXPECT_LE(written(), window);
        EXPECT_EQ(uint64_t(got.texts.size()), got.last - (eng.ipc().outbox().first() - 1))
            << "it has all it was written";
        // It receipts as it goes.
        size_t receipted = 0;
        EXPECT_TRUE(turn_until([&] {
            got.add(stalled->take());
            if (got.texts.size() >= receipted + 1000 || got.texts.size() == count) {
                receipted = got.texts.size();
                stalled->put(got.receipt());
            }
            return kept_in_engine() == 0 || stalled->closed;
        }));
        EXPECT_FALSE(stalled->closed);
        EXPECT_TRUE(all_lines(got.texts, 0, count));
    }
}
