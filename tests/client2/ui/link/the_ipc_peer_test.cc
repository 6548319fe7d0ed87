// The engine link against the stand-in engine on a real socket: connecting
// and its results, the handshake, bursts in both directions, and the ways
// the link ends.

#include "client2/ui/link/the_ipc_peer.h"

#include "client2/ui/chat/ui_chat.h"
#include "../link_fixture.h"
#include "support/child_process.h"
#include "support/fake_engine.h"
#include "platform/local_socket.h"
#include "support/log_capture.h"
#include "support/ui_messages.h"
#include "client2/ui/model/ui_model_events.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A clock that only moves when the link sleeps; `on_sleep` runs at each.
struct test_clock {
    int64_t now = 1000000;
    std::vector<uint32_t> sleeps;
    std::function<void(size_t)> on_sleep;

    ipc_clock clock()
    {
        return {[this] { return now; },
                [this](uint32_t ms) {
                    sleeps.push_back(ms);
                    now += ms;
                    if (on_sleep)
                        on_sleep(sleeps.size());
                }};
    }
};

struct link_test : ::testing::Test, link_fixture {
    // Connects to `eng` and runs the handshake to the ready state.
    void ready(fake_engine& eng)
    {
        eng.start();
        ASSERT_EQ(ipc_init(link, cfg), 0);
        ASSERT_TRUE(run_until([&] { return link.state == IPCS_ready; })) << link.state;
        l.got.clear();
    }
};

bytes typing(int i) { return id_msg(IPC_ev_im_typing, std::to_string(i)); }

struct typing_listener : ui_cb {
    std::vector<std::string> ids;
    // The typing notices each turn had dispatched when it ended.
    std::vector<size_t> turns;
    void on_im_typing(const std::string& id) override { ids.push_back(id); }
    void on_ipc_drained() override { turns.push_back(ids.size()); }
};

} // namespace

TEST_F(link_test, connect_results)
{
    struct tcase {
        const char* name;
        std::optional<uint8_t> greeting; // none: no engine at all
        bool engine;
        uint32_t timeout;
        int result;
        size_t sleeps;
    } cases[] = {
        {"no engine, one try", std::nullopt, false, 0, 1, 0},
        {"no engine within 3 s", std::nullopt, false, 3, 1, 3},
        {"refused", 1, true, 5, 2, 0},
        {"closed without an answer", std::nullopt, true, 5, 1, 0},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<fake_engine> eng;
        if (c.engine) {
            eng = std::make_unique<fake_engine>(socket);
            eng->greeting = c.greeting;
            eng->start();
        }
        cfg.pipe_timeout = c.timeout;
        test_clock t;
        posted.clear();
        EXPECT_EQ(ipc_init(link, cfg, t.clock()), c.result);
        EXPECT_EQ(t.sleeps.size(), c.sleeps);
        EXPECT_EQ(posted, (std::vector<std::pair<int, intptr_t>>{{IPCM_init, c.result}}));
        deliver();
        EXPECT_EQ(l.got.back(), "init " + std::to_string(c.result));
    }
}

TEST_F(link_test, an_engine_that_comes_late_is_found_by_a_retry)
{
    std::unique_ptr<fake_engine> eng;
    test_clock t;
    t.on_sleep = [&](size_t n) {
        if (n == 2) {
            eng = std::make_unique<fake_engine>(socket);
            eng->start();
        }
    };
    EXPECT_EQ(ipc_init(link, cfg, t.clock()), 0);
    EXPECT_EQ(t.sleeps, (std::vector<uint32_t>{1000, 1000}));
    EXPECT_TRUE(posted.empty());
}

// The answer's wait gets what is left of the same time-out: an engine
// that comes after one retry of a 2 s time-out and never answers is given
// the one second left.
TEST_F(link_test, the_answer_waits_for_what_is_left)
{
    cfg.pipe_timeout = 2;
    local_listener silent;
    test_clock t;
    t.on_sleep = [&](size_t) { local_listen(socket, nullptr, silent); };
    log_capture log;
    EXPECT_EQ(ipc_init(link, cfg, t.clock()), 1);
    EXPECT_EQ(t.sleeps.size(), 1u);
    EXPECT_TRUE(log.contains("ipc: init(), ReadFile timeout 1 sec\n")) << log.text();
    local_unlisten(silent);
}

TEST_F(link_test, a_socket_of_another_user_is_left_before_a_byte)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to serve a socket as another user";
    chmod(dir.path().c_str(), 0777);
    const char* script = "import socket,sys,os\n"
                         "s=socket.socket(socket.AF_UNIX)\n"
                         "s.bind(sys.argv[1]); os.chmod(sys.argv[1],0o777); s.listen(1)\n"
                         "print('ready',flush=True)\n"
                         "c,_=s.accept(); c.settimeout(3); got=b''\n"
                         "try:\n"
                         "  while True:\n"
                         "    d=c.recv(100)\n"
                         "    if not d: break\n"
                         "    got+=d\n"
                         "except Exception: pass\n"
                         "print('got %d' % len(got),flush=True)\n";
    child_process server({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                          script, socket});
    ASSERT_TRUE(server.wait_for("ready\n")) << server.output();
    log_capture log;
    EXPECT_EQ(ipc_init(link, cfg), 1);
    EXPECT_TRUE(log.contains("is served by uid 65534")) << log.text();
    server.wait_exit(10000);
    EXPECT_NE(server.output().find("got 0\n"), std::string::npos) << server.output();
}

TEST_F(link_test, handshake_with_the_engine)
{
    fake_engine eng(socket);
    eng.conn_id = 41;
    eng.state.state = 17;
    std::vector<bytes> requests;
    eng.on_request = [&](const bytes& m, fake_engine::link&) { requests.push_back(m); };
    eng.start();
    ASSERT_EQ(ipc_init(link, cfg), 0);
    ASSERT_TRUE(run_until([&] { return link.state == IPCS_ready; }));
    EXPECT_EQ(link.client_id, 41u);
    EXPECT_EQ(l.got, (std::vector<std::string>{"changed", "init 0", "state", "tray empty"}));
    EXPECT_EQ(sta.state, 17u);
    ASSERT_TRUE(run_until([&] { return eng.received().size() >= 3; }));
    std::vector<bytes> got = eng.received();
    EXPECT_EQ(got[0], (bytes{char(IPC_hello), char(ipc_protocol_version)}));
    EXPECT_EQ(got[1][0], char(IPC_sync));
    EXPECT_EQ(got[2][0], char(IPC_req_stats));
}

TEST_F(link_test, a_burst_is_one_notice_and_arrives_in_order)
{
    fake_engine eng(socket);
    eng.on_request = [&](const bytes& m, fake_engine::link& l) {
        if (m[0] != IPC_req_stats)
            return;
        std::vector<bytes> burst;
        for (int i = 0; i < 10; i++)
            burst.push_back(typing(i));
        l.send_burst(burst);
    };
    ready(eng);
    typing_listener t;
    ui_add_cb(u, &t);
    // The GUI thread is busy: the worker reads the whole burst meanwhile.
    posted.clear();
    for (int i = 0; i < 50 && posted.empty(); i++)
        loop.run_once(20);
    for (int i = 0; i < 5; i++)
        loop.run_once(10);
    EXPECT_EQ(posted, (std::vector<std::pair<int, intptr_t>>{{IPCM_waiting, 0}}));
    deliver();
    EXPECT_EQ(t.ids, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    ui_del_cb(u, &t);
}

namespace {

// A chat line from peer 1 with the text `text`, as the engine hands it
// over: numbered `seq`.
bytes chat_line(const std::string& text, uint64_t seq)
{
    bytes m(1, char(IPC_ev_im_message));
    msg_put_u64(m, 77);
    msg_put_u64(m, seq);
    msg_put_string(m, "1");
    msg_put_u8(m, 0);
    im_record_write(m, im_record{"1", 1700000000, text});
    return m;
}

struct arrival_listener : ui_cb {
    std::vector<std::string> texts;
    std::vector<bool> ends;
    void on_im_arrived(uint8_t, const std::string&, const std::vector<im_record>& list, uint64_t, uint64_t) override
    {
        for (const im_record& r : list)
            texts.push_back(r.text);
    }
    void on_im_arrived_end(bool last) override { ends.push_back(last); }
};

} // namespace

// At an orderly end the worker reads what the engine still writes, which
// the GUI thread had not seen, and the exit offers every chat line of it
// as the last, once and in order: nobody will show them. Before, what was
// in the queue or the socket when the program ended went with it.
TEST_F(link_test, at_an_orderly_end_what_the_engine_still_writes_is_read_and_offered_as_the_last)
{
    fake_engine eng(socket);
    eng.on_request = [&](const bytes& m, fake_engine::link& el) {
        if (m[0] != IPC_req_stats)
            return;
        std::vector<bytes> burst;
        for (int i = 0; i < 10; i++)
            burst.push_back(i == 5 ? typing(i) : chat_line(std::to_string(i), uint64_t(i + 1)));
        el.send_burst(burst);
    };
    ready(eng);
    arrival_listener a;
    ui_add_cb(u, &a);
    // The request that brings the burst is still to go out: the worker's
    // last turns write it and read the answer.
    link.read_rest(100, 5000);
    link.keep_rest(u);
    ui_del_cb(u, &a);
    EXPECT_EQ(a.texts, (std::vector<std::string>{"0", "1", "2", "3", "4", "6", "7", "8", "9"}));
    EXPECT_EQ(a.ends, std::vector<bool>{true});
}

// The GUI thread dispatches what waits for at most turn_ms at a time (one
// message at least): a long queue goes over several turns of its event
// loop, each asked for by the one before and each ended by on_ipc_drained,
// in order and nothing twice.
TEST_F(link_test, a_long_queue_is_dispatched_over_turns_each_told_when_it_ends)
{
    link.state = IPCS_ready;
    typing_listener t;
    ui_add_cb(u, &t);
    for (int i = 0; i < 3; i++) {
        bytes m = typing(i);
        link.on_io_read(m);
    }
    EXPECT_EQ(posted, (std::vector<std::pair<int, intptr_t>>{{IPCM_waiting, 0}}));
    link.turn_ms = 0;
    for (size_t turn = 1; turn <= 3; turn++) {
        SCOPED_TRACE(turn);
        posted.clear();
        link.do_message(u, IPCM_waiting, 0);
        EXPECT_EQ(t.ids.size(), turn);
        EXPECT_EQ(t.turns.back(), turn);
        // The last turn finds the queue empty and asks for no other.
        EXPECT_EQ(posted.size(), turn < 3 ? 1u : 0u);
    }
    EXPECT_EQ(t.ids, (std::vector<std::string>{"0", "1", "2"}));
    // With time to spare one turn takes what waits.
    link.turn_ms = 20;
    for (int i = 3; i < 6; i++) {
        bytes m = typing(i);
        link.on_io_read(m);
    }
    link.do_message(u, IPCM_waiting, 0);
    EXPECT_EQ(t.turns.back(), 6u);
    ui_del_cb(u, &t);
}

TEST_F(link_test, a_bad_message_ends_the_link_and_what_follows_is_not_applied)
{
    fake_engine eng(socket);
    eng.on_request = [&](const bytes& m, fake_engine::link& l) {
        if (m[0] == IPC_req_stats)
            l.send_burst({typing(1), bytes{char(IPC_set_config), 1, 0}, typing(2)});
    };
    ready(eng);
    typing_listener t;
    ui_add_cb(u, &t);
    log_capture log;
    ASSERT_TRUE(run_until([&] { return link.state == IPCS_dead; }));
    EXPECT_EQ(t.ids, std::vector<std::string>{"1"});
    EXPECT_TRUE(log.contains("ipc: malformed message, type 25\n")) << log.text();
    EXPECT_EQ(l.got.back(), "dead");
    EXPECT_TRUE(eng.finish());
    ui_del_cb(u, &t);
}

TEST_F(link_test, a_frame_over_the_limit_ends_the_link)
{
    fake_engine eng(socket);
    eng.on_request = [&](const bytes& m, fake_engine::link& l) {
        if (m[0] == IPC_req_stats)
            l.send_raw(bytes{0x00, 0x10, 0x00, 0x01}); // 1 MiB and a byte
    };
    ready(eng);
    log_capture log;
    ASSERT_TRUE(run_until([&] { return link.state == IPCS_dead && !l.got.empty(); }));
    EXPECT_EQ(l.got, std::vector<std::string>{"dead"});
    EXPECT_TRUE(log.contains("ipc: on_io_error(too big, 1048577)\n")) << log.text();
    // A dead link takes nothing more.
    ui_ipc_send_im_typing(u, "p");
    EXPECT_TRUE(eng.finish());
}

// A message over the link's limit (Ipc.IoBuff 1: 1 MiB less the length)
// is refused where it is made and logged, and the link goes on; one of the
// limit itself is written. Before, the engine ended the link on it.
TEST_F(link_test, a_message_over_the_frame_limit_is_refused_and_the_link_goes_on)
{
    fake_engine eng(socket);
    ready(eng);
    ASSERT_EQ(link.message_max, ipc_message_max(1));
    log_capture log;
    for (size_t size : {ipc_message_max(1) + 1, ipc_message_max(1)}) {
        bytes m(size, 'x');
        m[0] = char(IPC_im_message);
        link.send(m);
    }
    // The queue keeps its order: the one of the limit comes after where the
    // longer one would have come.
    auto chat_sizes = [&] {
        std::vector<size_t> sizes;
        for (const bytes& m : eng.received())
            if (uint8_t(m[0]) == IPC_im_message)
                sizes.push_back(m.size());
        return sizes;
    };
    ASSERT_TRUE(run_until([&] { return !chat_sizes().empty(); }, 20));
    EXPECT_EQ(chat_sizes(), std::vector<size_t>{ipc_message_max(1)});
    EXPECT_TRUE(log.contains("ipc: message 8 of 1048573 bytes refused, over the link's limit of 1048572 bytes\n"))
        << log.text();
    EXPECT_EQ(link.state, IPCS_ready);
    link.close();
    ASSERT_TRUE(run_until([&] { return link.state == IPCS_dead; }));
    EXPECT_TRUE(eng.finish());
}

// The engine ended the link and runs on: reopened, the link connects again,
// and the engine's new picture replaces the model's: what it still has stays
// the same object (a window showing it keeps its state), what it no longer
// has is removed as its removal event would, what is new comes.
TEST_F(link_test, a_reopened_link_takes_the_engines_picture_afresh)
{
    auto serve = [&](fake_engine& eng, std::vector<bytes> picture, bool end) {
        eng.on_message = [&eng, picture, end](const bytes& m, fake_engine::link& l) {
            if (m[0] == IPC_sync)
                for (const bytes& r : picture)
                    l.send(r);
            eng.standard(m, l);
            if (end && m[0] == IPC_req_stats)
                l.close();
        };
        eng.start();
    };
    win32_peer* kept = nullptr;
    {
        fake_engine first(socket);
        serve(first, {network_msg("N1"), network_msg("N2"), peer_msg("P1"), peer_msg("P2"), member_msg("N1", "P1"),
                      member_msg("N1", "P2"), domain_msg("D1", "N1")},
              true);
        ASSERT_EQ(ipc_init(link, cfg), 0);
        ASSERT_TRUE(run_until([&] { return !l.got.empty() && l.got.back() == "dead"; }));
        ASSERT_NE(u.find_peer("P2"), nullptr);
        kept = u.find_peer("P1");
        ASSERT_NE(kept, nullptr);
        EXPECT_TRUE(first.finish());
    }
    link.reopen();
    EXPECT_EQ(link.state, IPCS_new);
    ui_model_resync_begin(u);
    fake_engine second(socket);
    serve(second, {network_msg("N1"), network_msg("N3"), peer_msg("P1"), peer_msg("P3"), member_msg("N1", "P1"),
                   member_msg("N3", "P3")},
          false);
    ASSERT_EQ(ipc_init(link, cfg), 0);
    ASSERT_TRUE(run_until([&] { return link.state == IPCS_ready; }));
    EXPECT_EQ(u.find_peer("P1"), kept);
    EXPECT_EQ(u.find_peer("P2"), nullptr);
    EXPECT_NE(u.find_peer("P3"), nullptr);
    EXPECT_NE(u.find_network("N1"), nullptr);
    EXPECT_EQ(u.find_network("N2"), nullptr);
    EXPECT_NE(u.find_network("N3"), nullptr);
    EXPECT_EQ(u.find_network("N1")->members.size(), 1u);
    EXPECT_EQ(u.find_domain("D1"), nullptr);
    link.close();
    ASSERT_TRUE(run_until([&] { return link.state == IPCS_dead; }));
    EXPECT_TRUE(second.finish());
}

TEST_F(link_test, the_engine_going_away_reports_death_once)
{
    fake_engine eng(socket);
    eng.on_request = [&](const bytes& m, fake_engine::link& l) {
        if (m[0] == IPC_req_stats)
            l.close();
    };
    ready(eng);
    ASSERT_TRUE(run_until([&] { return !l.got.empty(); }));
    EXPECT_EQ(l.got, std::vector<std::string>{"dead"});
    EXPECT_EQ(link.state, IPCS_dead);
    link.close(); // no effect on a dead link
    for (int i = 0; i < 5; i++)
        loop.run_once(10);
    deliver();
    EXPECT_EQ(l.got, std::vector<std::string>{"dead"});
}

// A pipe that keeps what is written to it.
struct recording_pipe : io_pipe {
    std::vector<bytes> writes;
    io_pipe_cb* cb = nullptr;
    bool closed = false;
    void open(io_pipe_cb* c) override { cb = c; }
    int32_t write(bytes& data) override
    {
        writes.push_back(data);
        return int32_t(data.size());
    }
    void close() override { closed = true; }
    void pause() override {}
    void resume() override {}
};

TEST_F(link_test, at_most_four_writes_a_turn_in_order)
{
    recording_pipe pipe;
    link.state = IPCS_ready;
    for (int i = 0; i < 20; i++)
        link.send(typing(i));
    link.attach(&pipe);
    std::vector<size_t> per_turn;
    for (size_t before = 0; pipe.writes.size() < 20 && per_turn.size() < 20; before = pipe.writes.size()) {
        loop.run_once(10);
        per_turn.push_back(pipe.writes.size() - before);
    }
    EXPECT_EQ(per_turn, (std::vector<size_t>{4, 4, 4, 4, 4}));
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(pipe.writes[i], typing(i)) << i;
    link.detach();
    EXPECT_TRUE(pipe.closed);
}

TEST_F(link_test, a_held_link_writes_nothing_until_its_last_release)
{
    recording_pipe pipe;
    link.state = IPCS_ready;
    link.attach(&pipe);
    link.hold();
    link.hold();
    for (int i = 0; i < 6; i++)
        link.send(typing(i));
    loop.run_once(10);
    link.release();
    loop.run_once(10);
    EXPECT_TRUE(pipe.writes.empty());
    link.release();
    // One release too many changes nothing.
    link.release();
    ASSERT_TRUE(run_until([&] { return pipe.writes.size() == 6; }));
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(pipe.writes[i], typing(i)) << i;
    // Not held: a send wakes the writer again.
    link.send(typing(6));
    ASSERT_TRUE(run_until([&] { return pipe.writes.size() == 7; }));
    link.detach();
}

// Before its handshake is done a link takes only the handshake's messages:
// the engine ends a link whose first message is not the hello, and a window
// may ask something while a renewed link starts.
TEST_F(link_test, a_link_before_its_handshake_takes_only_the_handshakes_messages)
{
    recording_pipe pipe;
    link.attach(&pipe);
    const bytes hello{char(IPC_hello), char(ipc_protocol_version)};
    const bytes sync(1, char(IPC_sync));
    for (uint32_t state : {IPCS_new, IPCS_hello}) {
        link.state = state;
        link.send(typing(1));
        link.send(state == IPCS_new ? hello : sync);
    }
    link.state = IPCS_sync;
    link.send(typing(2));
    ASSERT_TRUE(run_until([&] { return pipe.writes.size() >= 3; }));
    loop.run_once(10);
    EXPECT_EQ(pipe.writes, (std::vector<bytes>{hello, sync, typing(2)}));
    link.detach();
}

// What the engine wrote before it went was sent to a live link, and a chat
// message among it is held nowhere else: it is dispatched, in order, before
// the death is told, whether the GUI thread comes to it before or after the
// worker ended the link, and over as many turns as it takes. A message the
// dispatcher refuses stops the rest, as on a live link; a link that died
// during the handshake applies nothing of it.
TEST_F(link_test, what_came_before_the_end_is_dispatched_before_the_death_is_told)
{
    struct tcase {
        const char* name;
        uint32_t state;
        bool bad_second;
        bool dead_first; // the death's notice handled before the waiting one
        std::vector<std::string> ids;
    } cases[] = {
        {"ready", IPCS_ready, false, false, {"1", "2", "3"}},
        {"ready, the death handled first", IPCS_ready, false, true, {"1", "2", "3"}},
        {"a refused message stops the rest", IPCS_ready, true, false, {"1"}},
        {"during the handshake", IPCS_sync, false, false, {}},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        the_ipc_peer dying([this](int kind, intptr_t arg) { posted.emplace_back(kind, arg); }, loop);
        dying.turn_ms = 0;
        ui du{cfg, sta, dying};
        trace_listener dl;
        typing_listener t;
        ui_add_cb(du, &dl);
        ui_add_cb(du, &t);
        recording_pipe pipe;
        dying.attach(&pipe);
        dying.state = c.state;
        posted.clear();
        std::vector<bytes> in = {typing(1), c.bad_second ? bytes{char(IPC_set_config), 1, 0} : typing(2), typing(3)};
        for (bytes& m : in)
            pipe.cb->on_io_read(m);
        pipe.cb->on_io_close();
        EXPECT_EQ(posted, (std::vector<std::pair<int, intptr_t>>{{IPCM_waiting, 0}, {IPCM_dead, 0}}));
        if (c.dead_first)
            std::swap(posted[0], posted[1]);
        // Each notice as the main window handles it, with those it posts
        // behind the worker's.
        for (size_t i = 0; i < posted.size() && i < 10; i++) {
            auto [kind, arg] = posted[i];
            dying.do_message(du, kind, arg);
        }
        EXPECT_EQ(t.ids, c.ids);
        EXPECT_EQ(dl.got, std::vector<std::string>{"dead"});
        EXPECT_EQ(dying.state, IPCS_dead);
        // The marks and tray messages of what came are set before the
        // death is told.
        if (!c.ids.empty()) {
            EXPECT_EQ(t.turns.back(), c.ids.size());
        }
        ui_del_cb(du, &t);
        ui_del_cb(du, &dl);
    }
    posted.clear();
}

// The engine writes the lines an interface has not receipted right behind
// its sync answer, and they come in the same read, before the link is
// ready: each is offered (kept in the file of unread messages) once the
// answer is dispatched, before any line that came after it, and before it
// is shown. Before, they counted as offered while the link was not ready
// and were kept only at their dispatch, behind the later lines that the
// next turn offered first: a kill between the two writes left a gap in the
// file, and the chat showed them out of order.
TEST_F(link_test, the_lines_behind_the_sync_answer_are_offered_first_once_the_link_is_ready)
{
    struct order_listener : ui_cb {
        std::vector<std::string> events;
        void on_im_arrived(uint8_t, const std::string&, const std::vector<im_record>& list, uint64_t, uint64_t) override
        {
            for (const im_record& r : list)
                events.push_back("offer " + r.text);
        }
        void on_im_message(uint8_t, const std::string&, const im_record& m) override
        {
            events.push_back("show " + m.text);
        }
    } order;
    ui_add_cb(u, &order);
    fake_engine eng(socket);
    recording_pipe pipe;
    link.attach(&pipe);
    link.state = IPCS_sync;
    // One message a turn: the lines behind the answer wait for a turn of
    // their own, as behind the slow start of a window that brings back a
    // long chat.
    link.turn_ms = 0;
    posted.clear();
    for (bytes m : {eng.sync_reply(false), chat_line("1", 1), chat_line("2", 2)})
        pipe.cb->on_io_read(m);
    ASSERT_EQ(posted.front().first, IPCM_waiting);
    posted.erase(posted.begin());
    link.do_message(u, IPCM_waiting, 0);
    EXPECT_EQ(link.state, IPCS_ready);
    EXPECT_TRUE(order.events.empty());
    // A line that came during the answer's turn.
    bytes third = chat_line("3", 3);
    pipe.cb->on_io_read(third);
    for (size_t i = 0; i < posted.size() && i < 20; i++)
        link.do_message(u, posted[i].first, posted[i].second);
    EXPECT_EQ(order.events,
              (std::vector<std::string>{"offer 1", "offer 2", "offer 3", "show 1", "show 2", "show 3"}));
    ui_del_cb(u, &order);
    link.detach();
    posted.clear();
}
