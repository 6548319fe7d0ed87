// Server messages inside one engine: the frame the sender writes, the queue
// of refused frames, the dispatch of received frames with its batch, state
// and error rules, the core's own replies, and the answers to clients that
// wait for a server reply.

#include "client2/engine/session/session_fixture.h"

#include "client2/engine/store/engine_config.h"
#include "resolv/resolv.h"
#include "support/hex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The control connection as the engine sees it: keeps what is written and
// refuses writes while `refuse` is set.
class fake_io : public io_pipe {
public:
    void open(io_pipe_cb*) override {}
    int32_t write(bytes& data) override
    {
        if (refuse)
            return 0;
        written.push_back(data);
        return static_cast<int32_t>(data.size());
    }
    void close() override { closed = true; }
    void pause() override {}
    void resume() override {}

    std::vector<bytes> written;
    bool refuse = false;
    bool closed = false;
};

bytes frame_of(const bytes& payload)
{
    bytes f;
    msg_put_u32(f, static_cast<uint32_t>(payload.size() + 4));
    msg_put_u32(f, 0);
    return f + payload;
}

class server_msg : public testing::Test {
protected:
    server_msg() : st(cfg), rec(session_loop()), eng(session_loop(), cfg, st, rec.parts())
    {
        cfg.config_dir = dir.path();
        a = add_client();
        b = add_client();
        eng.ses().set_control_io(&io);
        st.state = STATE_online;
    }

    ~server_msg() override
    {
        eng.ses().set_control_io(nullptr);
        eng.ipc().drop_clients();
    }

    ipc_peer* add_client()
    {
        pipes.push_back(std::make_unique<discard_pipe>());
        ipc_peer* c = eng.ipc().ipc_add_client(pipes.back().get());
        c->state = IPCS_ready;
        return c;
    }

    discard_pipe& pipe_of(size_t i) { return *pipes[i]; }

    // What a client received besides the events.
    std::vector<bytes> answers(size_t i)
    {
        std::vector<bytes> out;
        for (const bytes& m : pipes[i]->written)
            if (!m.empty() && uint8_t(m[0]) < IPC_set_state)
                out.push_back(m);
        return out;
    }

    void receive(const bytes& payload)
    {
        bytes f = frame_of(payload);
        eng.ses().on_server_message(f);
    }

    log_capture logs;
    temp_dir dir;
    win32_config cfg;
    win32_state st;
    recording_parts rec;
    engine eng;
    fake_io io;
    std::vector<std::unique_ptr<discard_pipe>> pipes;
    ipc_peer* a = nullptr;
    ipc_peer* b = nullptr;
};

TEST_F(server_msg, the_frame_carries_length_plus_four_and_a_zero_word)
{
    eng.ses().send_server_msg(bytes(10, 'x'), false);
    ASSERT_EQ(io.written.size(), 1u);
    EXPECT_EQ(io.written[0], hex_bytes("00 00 00 0e 00 00 00 00") + bytes(10, 'x'));
}

TEST_F(server_msg, nothing_goes_out_before_the_connection_is_up)
{
    const std::pair<uint32_t, bool> rows[] = {
        {STATE_offline, true}, {STATE_resolv, true}, {STATE_conn, false}};
    for (auto [state, done] : rows) {
        st.state = state;
        st.step_done = done;
        eng.ses().send_server_msg(bytes("\x37", 1), true);
    }
    EXPECT_TRUE(io.written.empty());
    EXPECT_EQ(eng.ses().dispatch().held_writes(), 0u);
    EXPECT_FALSE(logs.contains("assert")) << "dropped silently";

    st.state = STATE_conn;
    st.step_done = true;
    eng.ses().send_server_msg(bytes("\x37", 1), true);
    EXPECT_EQ(io.written.size(), 1u);
}

TEST_F(server_msg, refused_frames_wait_in_order_and_go_out_when_the_pipe_is_ready)
{
    io.refuse = true;
    eng.ses().send_server_msg(bytes("\x16" "a", 2), true);
    eng.ses().send_server_msg(bytes("\x37", 1), false); // not queued: a keep-alive is only worth sending now
    eng.ses().send_server_msg(bytes("\x16" "b", 2), true);
    ASSERT_EQ(eng.ses().dispatch().held_writes(), 2u);

    eng.ses().dispatch().flush_held(); // still refusing: nothing lost
    EXPECT_EQ(eng.ses().dispatch().held_writes(), 2u);
    io.refuse = false;
    eng.ses().dispatch().flush_held();
    EXPECT_EQ(eng.ses().dispatch().held_writes(), 0u);
    EXPECT_EQ(io.written, (std::vector<bytes>{frame_of(bytes("\x16" "a", 2)), frame_of(bytes("\x16" "b", 2))}));
}

TEST_F(server_msg, bad_frames_and_types_are_logged_by_kind)
{
    struct row {
        const char* name;
        uint32_t state;
        bytes frame;
        const char* log;
        uint32_t error; // 0: the session goes on
    };
    const row rows[] = {
        {"only the header", STATE_online, frame_of(""), "ses: >> malformed message, 255\n", 6},
        {"unknown type", STATE_online, frame_of("\x2e"), "ses: >> unknown message, 46\n", 0},
        {"type above 80", STATE_online, frame_of("\x51"), "ses: >> unknown message, 81\n", 0},
        {"disc reply outside discovery", STATE_online, frame_of(hex_bytes("18 01")), "ses: >> message 24, wrong state\n",
         0},
        {"relay rates with a byte too many", STATE_online, frame_of(hex_bytes("50 00000001 00000002 00")),
         "ses: >> malformed message, 80\n", 6},
        {"result reply without its result", STATE_online, frame_of("\x06"), "ses: >> malformed message, 6\n", 6},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fake_io fresh;
        eng.ses().set_control_io(&fresh);
        st.state = r.state;
        st.error = 0;
        logs.clear();
        bytes f = r.frame;
        eng.ses().on_server_message(f);
        EXPECT_TRUE(logs.contains(r.log)) << logs.text();
        EXPECT_EQ(st.error, r.error);
        EXPECT_EQ(fresh.closed, r.error != 0);
        if (r.error) {
            EXPECT_EQ(st.error_source, 3u);
            EXPECT_FALSE(st.retryable);
            EXPECT_EQ(st.state, STATE_nonet);
        }
    }
}

TEST_F(server_msg, each_message_is_one_batch_except_tunnel_packets)
{
    // The new rates reach the links of every tunnel, with their counts emptied.
    ref_ptr<peer> p = eng.tun().make_peer("100-000-001");
    ref_ptr<struct link> l = eng.tun().make_link(p->tun);
    l->server_limiter.used = 500;
    l->mobile_limiter.used = 700;
    p->tun.links.push_back(l);
    eng.ros().adopt_peer(p);
    receive(hex_bytes("50 00000010 00000020"));
    EXPECT_EQ(st.relay_rate_low, 16u);
    EXPECT_EQ(st.relay_rate_high, 32u);
    EXPECT_EQ(l->server_limiter.rate, 16u);
    EXPECT_EQ(l->mobile_limiter.rate, 32u);
    EXPECT_EQ(l->server_limiter.used + l->mobile_limiter.used, 0u);
    eng.ros().clear_peers();
    ASSERT_EQ(pipe_of(0).written.size(), 2u);
    EXPECT_EQ(pipe_of(0).written[0], hex_bytes("82 01"));
    EXPECT_EQ(pipe_of(0).written[1], hex_bytes("82 00"));
    EXPECT_EQ(st.last_server_msg, 80u);

    pipe_of(0).written.clear();
    for (const char* packet : {"39 000000ff 00", "48 000000ff 00"})
        receive(hex_bytes(packet));
    EXPECT_TRUE(pipe_of(0).written.empty()) << "57 and 72 carry tunnel traffic, not events";
}

TEST_F(server_msg, core_replies)
{
    // The secret stays in memory only.
    bytes secret("\x21", 1);
    msg_put_string(secret, "s3cret");
    receive(secret);
    EXPECT_EQ(eng.ses().login().secret(), "s3cret");
    st.save();
    EXPECT_EQ(temp_dir::read(st.file_path()).find("s3cret"), std::string::npos);

    receive(hex_bytes("4d 01 02 03 04 05 ff")); // the NAT report; extra bytes ignored
    EXPECT_TRUE(logs.contains("nat: drc: 1, nat_udp: 2, nat_udp_type: 3, nat_step: 4, nat_tcp: 5\n"));

    receive(hex_bytes("2a 07"));
    EXPECT_TRUE(logs.contains("ses: via-server ack, rc 7\n"));

    {
        temp_root root; // the computer's identity is read from a machine registry of the test's own
        eng.ses().login().send_computer_identity();
    }
    ASSERT_TRUE(eng.ses().login().identity_pending());
    receive(hex_bytes("40 f8")); // refused: nothing stored
    EXPECT_EQ(st.host_sent, "");
    EXPECT_TRUE(eng.ses().login().identity_pending());
    receive(hex_bytes("40 01 99"));
    EXPECT_EQ(st.host_sent, eng.ctx().host.computer_name());
    EXPECT_FALSE(eng.ses().login().identity_pending());

    for (const char* ignored : {"16 01", "45", "4b 01 02"})
        receive(hex_bytes(ignored));
    EXPECT_EQ(st.error, 0u);
    EXPECT_FALSE(io.closed);
}

TEST_F(server_msg, discovery_reply_moves_on_retries_or_fails)
{
    st.state = STATE_disc;
    st.step_done = false;
    receive(hex_bytes("18 01"));
    EXPECT_EQ(st.retry_disc, 8u);
    EXPECT_EQ(st.state, STATE_sync) << "the synchronisation went out";
    bytes sync("\x05", 1);
    msg_put_u32(sync, cfg.core_bits);
    sync += bytes(2, '\0'); // no peer entries; no server list
    EXPECT_EQ(io.written.back(), frame_of(sync));

    // A failed discovery starts over while retries are left.
    cfg.conn_mask = CONN_native;
    cfg.lb_mask = 0;
    cfg.srv_addr = "127.0.0.1";
    cfg.srv_port = 1;
    st.conn.mode = CONM_static;
    st.state = STATE_disc;
    receive(hex_bytes("18 81"));
    EXPECT_TRUE(logs.contains("ses: disc failed, but retry_disc is 8\n"));
    EXPECT_EQ(st.retry_disc, 7u);
    EXPECT_EQ(st.state, STATE_resolv) << "going online again";
    EXPECT_EQ(eng.ses().control_io(), nullptr);
    eng.ses().go_offline({.keep_tunnels = true, .keep_domains = true});

    fake_io fresh;
    eng.ses().set_control_io(&fresh);
    st.state = STATE_disc;
    st.retry_disc = 0;
    receive(hex_bytes("18 81"));
    EXPECT_EQ(st.error, 10u);
    EXPECT_EQ(st.error_source, 15u);
    EXPECT_EQ(st.source_detail, 0x81u);
    EXPECT_EQ(st.state, STATE_nonet);
    // The retry's lookup runs on a worker thread: it ends before the test does.
    EXPECT_TRUE(turn_until([] { return resolv_outstanding() == 0; }));
}

// Clients A and B wait in this order; each reply answers the oldest.
TEST_F(server_msg, replies_answer_waiting_clients_in_order)
{
    eng.ses().pending().push(a, IPC_create_net);
    eng.ses().pending().push(b, IPC_join_net);
    receive(hex_bytes("06 01"));
    receive(hex_bytes("09 03"));
    EXPECT_EQ(answers(0), (std::vector<bytes>{hex_bytes("05 01 00000000")}));
    EXPECT_EQ(answers(1), (std::vector<bytes>{hex_bytes("06 03 00000000")}));

    // A modify reply answers under fn_modify whatever asked; the pi reply
    // carries its value.
    eng.ses().pending().push(a, IPC_fn_modify);
    eng.ses().pending().push(b, IPC_click_pi);
    receive(hex_bytes("07 10"));
    receive(hex_bytes("3b 0000002a"));
    EXPECT_EQ(answers(0).back(), hex_bytes("25 10 00000000"));
    EXPECT_EQ(answers(1).back(), hex_bytes("1f 01 0000002a"));

    receive(hex_bytes("06 01"));
    EXPECT_TRUE(logs.contains("assert !\"ipc_pending.size() > 0\""));
    EXPECT_EQ(answers(0).size(), 2u);
}

TEST_F(server_msg, a_client_that_left_loses_its_answer_and_the_next_gets_its_own)
{
    eng.ses().pending().push(a, IPC_join_net);
    eng.ses().pending().push(b, IPC_join_net);
    eng.ses().pending().push(nullptr, IPC_join_net); // the engine's own request
    a->drop();
    receive(hex_bytes("09 01"));
    EXPECT_TRUE(answers(0).empty());
    EXPECT_TRUE(answers(1).empty()) << "the first reply was A's";
    receive(hex_bytes("09 02"));
    EXPECT_EQ(answers(1), (std::vector<bytes>{hex_bytes("06 02 00000000")}));
    receive(hex_bytes("09 03"));
    EXPECT_EQ(answers(1).size(), 1u);
    EXPECT_TRUE(eng.ses().pending().waiting().empty());
}

TEST_F(server_msg, a_request_without_a_connection_is_answered_at_once)
{
    st.state = STATE_reconnect;
    EXPECT_FALSE(eng.ses().pending().push_or_refuse(a, IPC_join_net));
    EXPECT_TRUE(eng.ses().pending().waiting().empty());
    EXPECT_EQ(answers(0), (std::vector<bytes>{hex_bytes("06 ff 00000000")}));
    EXPECT_EQ(eng.ses().dispatch().send_t20_pass(a, "new", "key"), IPCR_offline);
    EXPECT_TRUE(eng.ses().pending().waiting().empty());

    st.state = STATE_online;
    EXPECT_TRUE(eng.ses().pending().push_or_refuse(a, IPC_join_net));
    EXPECT_EQ(eng.ses().pending().waiting().size(), 1u);
}

TEST_F(server_msg, password_change_round_trip)
{
    ASSERT_EQ(eng.ses().dispatch().send_t20_pass(a, "n3w", "k"), IPCR_ok);
    ASSERT_EQ(io.written.size(), 1u);
    // HMAC-SHA-1("k", "n3w") from an independent implementation (Python's hmac).
    bytes expect("\x3a", 1);
    msg_put_string(expect, "n3w");
    msg_put_string(expect, hex_bytes("c5 17 aa 14 a9 04 1e 1b 7a 21 60 90 56 9e 47 3b b5 83 a5 5c"));
    EXPECT_EQ(io.written[0], frame_of(expect));
    EXPECT_FALSE(logs.contains("n3w"));

    receive(hex_bytes("3a 01"));
    EXPECT_EQ(answers(0), (std::vector<bytes>{hex_bytes("23 01 00000000")}));
    EXPECT_EQ(cfg.login_pass, "n3w");
    EXPECT_TRUE(cfg.save_pass);
    EXPECT_FALSE(eng.ses().dispatch().pass_pending());
    bool config_event = false;
    for (const bytes& m : pipe_of(1).written)
        config_event |= uint8_t(m[0]) == IPC_ev_set_config;
    EXPECT_TRUE(config_event);
}

// A new login password that the identity file cannot take (a folder stands
// in its place; a full disk fails the write the same way) is one that a
// stop would lose, while the servers already refuse the old one: the state
// says so to the clients until the retry timer writes it. It was taken as
// saved.
TEST_F(server_msg, a_login_password_the_identity_file_cannot_take_is_said_until_written)
{
    auto last_status = [&] { return last_state_status(pipe_of(1).written); };
    cfg.username = "111-222-333";
    const std::string id_file = dir.file("t2-engine.id");
    ASSERT_EQ(mkdir(id_file.c_str(), 0700), 0);
    ASSERT_EQ(eng.ses().dispatch().send_t20_pass(a, "n3w", "k"), IPCR_ok);
    receive(hex_bytes("3a 01"));
    EXPECT_EQ(answers(0), (std::vector<bytes>{hex_bytes("23 01 00000000")})) << "the servers took it";
    EXPECT_EQ(st.status & STATUS_login_pass_unsaved, STATUS_login_pass_unsaved);
    EXPECT_EQ(last_status() & STATUS_login_pass_unsaved, STATUS_login_pass_unsaved);
    EXPECT_TRUE(logs.contains("ses: the new login password is not saved yet")) << logs.text();

    ASSERT_EQ(rmdir(id_file.c_str()), 0);
    eng.on_timer(eng.save_retry);
    EXPECT_EQ(st.status & STATUS_login_pass_unsaved, 0);
    EXPECT_EQ(last_status() & STATUS_login_pass_unsaved, 0);
    win32_config restarted;
    restarted.config_dir = dir.path();
    ASSERT_TRUE(restarted.load());
    EXPECT_EQ(restarted.login_pass, "n3w");
}

// A success reply beyond the requests sent on this connection must not put
// an empty or stale pending password into Login.Pass, nor answer a client
// that waits for something else.
TEST_F(server_msg, a_password_reply_nobody_asked_for_changes_nothing)
{
    auto dropped = [&] {
        const std::string line = "ses: msg_t20_pass reply without a request, dropped\n";
        const std::string text = logs.text();
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            n++;
        return n;
    };
    cfg.login_pass = "old";
    eng.ses().pending().push(b, IPC_create_net); // waits for another reply
    receive(hex_bytes("3a 01"));
    EXPECT_EQ(cfg.login_pass, "old");
    EXPECT_FALSE(temp_dir::exists(dir.path() + "/t2-engine.cfg")) << "nothing saved";
    EXPECT_TRUE(answers(1).empty());
    EXPECT_EQ(eng.ses().pending().waiting().size(), 1u);
    EXPECT_EQ(dropped(), 1u);
    eng.ses().pending().clear();

    // One request, two success replies: the second is not taken.
    ASSERT_EQ(eng.ses().dispatch().send_t20_pass(a, "n3w", "k"), IPCR_ok);
    receive(hex_bytes("3a 01"));
    receive(hex_bytes("3a 01"));
    EXPECT_EQ(cfg.login_pass, "n3w");
    EXPECT_EQ(answers(0).size(), 1u);
    EXPECT_EQ(dropped(), 2u);

    // A request whose connection closed gets no reply on the next one.
    ASSERT_EQ(eng.ses().dispatch().send_t20_pass(a, "n4w", "k"), IPCR_ok);
    eng.ses().close_io();
    eng.ses().set_control_io(&io);
    receive(hex_bytes("3a 01"));
    EXPECT_EQ(cfg.login_pass, "n3w");
    EXPECT_EQ(dropped(), 3u);
}

TEST_F(server_msg, account_attach_rules_and_reply)
{
    st.bits2 = 0x80;
    EXPECT_EQ(eng.ses().dispatch().send_cli_attach(a, "x@y", 1), 166);
    st.bits2 = 0x100;
    EXPECT_EQ(eng.ses().dispatch().send_cli_attach(a, "x@y", 1), 165);
    st.bits2 = 0;
    EXPECT_EQ(eng.ses().dispatch().send_cli_attach(a, "", 0), 164);
    EXPECT_TRUE(io.written.empty());

    cfg.attach_account = "x@y";
    EXPECT_EQ(eng.ses().dispatch().send_cli_attach(a, "x@y", 2), IPCR_ok);
    bytes expect("\x3c", 1);
    msg_put_string(expect, "x@y");
    expect.push_back('\x02');
    EXPECT_EQ(io.written.back(), frame_of(expect));
    EXPECT_TRUE(cfg.attach_account.empty());

    receive(hex_bytes("3c 01"));
    EXPECT_EQ(answers(0), (std::vector<bytes>{hex_bytes("20 01 00000000")}));
    EXPECT_EQ(st.email, "x@y");
}

} // namespace
