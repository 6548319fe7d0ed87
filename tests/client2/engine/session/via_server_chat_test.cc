// Chat between two engines that have no link: each text goes to the test
// control server as message 42 and reaches the other engine as message 43,
// stamped with the time it waited there. Each engine runs on a loop of its
// own; the server's loop tells calendar time with an offset the test moves.

#include "client2/engine/engine.h"
#include "client2/engine/conn_mgr_dummy.h"
#include "client2/engine/session/server_session.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "client2/shared/server_msg_types.h"
#include "client2/engine/recording_parts.h"
#include "client2/engine/kept_lines.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/temp_root.h"
#include "testserver/test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>

namespace {

struct chat_room {
    chat_room(uint16_t server_port, const rsa_pubkey& server_pub, const std::string& id) : st(cfg)
    {
        loop_ok = loop.init();
        cfg.config_dir = dir.path();
        cfg.server_pub = server_pub;
        cfg.lb_mask = 0;
        cfg.conn_mask = CONN_native;
        cfg.srv_addr = "127.0.0.1";
        cfg.srv_port = server_port;
        cfg.conn_timeout = 60000;
        cfg.disable_upnp = true;
        cfg.username = id;
        cfg.login_pass = "pw";
        st.create_acc = false;
        eng = std::make_unique<engine>(loop, cfg, st, rec.parts());
        eng->ses().set_conn_mgr(std::make_unique<conn_mgr_dummy>(&eng->ses(), loop));
    }

    peer* other(const std::string& id)
    {
        return eng->ros().find_peer(id);
    }

    evl loop;
    bool loop_ok = false;
    temp_dir dir;
    win32_config cfg;
    win32_state st;
    recording_parts rec{loop};
    std::unique_ptr<engine> eng;
};

int64_t server_offset = 0;

TEST(via_server_chat, texts_wait_at_the_server_and_arrive_with_their_age)
{
    log_capture logs;
    temp_root root;
    server_offset = 0;
    const std::string id_a = "100-000-001", id_b = "100-000-002";
    evl server_loop(evl_clock{{}, [] { return int64_t(std::time(nullptr)) + server_offset; }});
    ASSERT_TRUE(server_loop.init());
    ts_options options;
    options.server_key = ts_test_server_key();
    test_control_server server(options, ts_script::login(), server_loop);
    ASSERT_TRUE(server.start());
    server.login.accounts.add(id_a, "pw");
    server.login.accounts.add(id_b, "pw");
    std::vector<ts_delivery> unused;
    ASSERT_EQ(server.networks.command({"add", "N1", "chat", id_a}, unused), "ok\n");
    ASSERT_EQ(server.networks.command({"member", "N1", id_b}, unused), "ok\n");

    const uint16_t port = server.port(ts_kind::native);
    auto a = std::make_unique<chat_room>(port, options.server_key->pub, id_a);
    auto b = std::make_unique<chat_room>(port, options.server_key->pub, id_b);
    ASSERT_TRUE(a->loop_ok && b->loop_ok);
    auto turn_until = [&](const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            for (evl* l : {&server_loop, &a->loop, &b->loop})
                l->run_once(5);
        }
        return true;
    };

    // a alone: b is offline, so the server keeps the text.
    ASSERT_TRUE(a->eng->ses().connmgr_go_online(true));
    ASSERT_TRUE(turn_until([&] { return a->st.state == STATE_online && a->other(id_b); })) << logs.text();
    EXPECT_TRUE(a->eng->ses().chat().im_send_peer(id_b, "waited for you"));
    ASSERT_TRUE(turn_until([&] { return server.via.waiting(); }));
    EXPECT_TRUE(turn_until([&] { return logs.text().find("ses: via-server ack, rc 0") != std::string::npos; }));

    // An hour later at the server b comes online and gets it.
    server_offset = 3600;
    ASSERT_TRUE(b->eng->ses().connmgr_go_online(true));
    ASSERT_TRUE(turn_until([&] { return !kept_chat(b->eng->ipc(), id_a).empty(); })) << logs.text();
    const im_record got = kept_chat(b->eng->ipc(), id_a).at(0);
    EXPECT_EQ(got.text, "waited for you");
    EXPECT_EQ(got.from, id_a);
    EXPECT_NEAR(double(got.time), double(b->loop.now_sec() - 3600), 2.0);

    // And back at once.
    EXPECT_TRUE(b->eng->ses().chat().im_send_peer(id_a, "thanks"));
    ASSERT_TRUE(turn_until([&] { return !kept_chat(a->eng->ipc(), id_b).empty(); })) << logs.text();
    EXPECT_EQ(kept_chat(a->eng->ipc(), id_b).at(0).text, "thanks");
    EXPECT_NEAR(double(kept_chat(a->eng->ipc(), id_b).at(0).time), double(a->loop.now_sec()), 2.0);
    // Each engine's answer that it kept the other's text comes the same
    // way. a has not heard that b answers texts (no tunnel ever said it),
    // and its text was answered once the servers took it; b heard a's
    // announcement and waits for a's answer.
    EXPECT_TRUE(turn_until([&] {
        return a->eng->ses().chat().texts_waiting() == 0 && b->eng->ses().chat().texts_waiting() == 0;
    })) << logs.text();
    size_t ok = 0;
    for (const ts_received& m : server.of_type(msg_via_server))
        ok += !m.malformed;
    EXPECT_EQ(ok, 6u) << "two texts, each announced, and their answers";

    a->eng.reset();
    b->eng.reset();
    EXPECT_TRUE(turn_until([&] { return server.open_connections() == 0; }));
    for (int i = 0; i < 3; i++)
        for (evl* l : {&server_loop, &a->loop, &b->loop})
            l->run_once(0);
}

// A peer whose engine takes only pieces, each a message of its own, and
// says and answers nothing: through the servers each text goes as its
// pieces of at most 1024 bytes, arrives as its messages, and is answered
// sent once the servers took them; the peer's texts arrive here as their
// pieces. Before, such a peer dropped every piece and the text was
// answered not sent a minute later.
TEST(via_server_chat, texts_reach_a_peer_that_takes_only_pieces_both_ways)
{
    log_capture logs;
    temp_root root;
    server_offset = 0;
    const std::string id_a = "100-000-001", id_b = "100-000-002";
    evl server_loop(evl_clock{{}, [] { return int64_t(std::time(nullptr)) + server_offset; }});
    ASSERT_TRUE(server_loop.init());
    ts_options options;
    options.server_key = ts_test_server_key();
    test_control_server server(options, ts_script::login(), server_loop);
    ASSERT_TRUE(server.start());
    server.login.accounts.add(id_a, "pw");
    server.login.accounts.add(id_b, "pw");
    std::vector<ts_delivery> unused;
    ASSERT_EQ(server.networks.command({"add", "N1", "chat", id_a}, unused), "ok\n");
    ASSERT_EQ(server.networks.command({"member", "N1", id_b}, unused), "ok\n");
    const uint16_t port = server.port(ts_kind::native);
    auto a = std::make_unique<chat_room>(port, options.server_key->pub, id_a);
    auto b = std::make_unique<chat_room>(port, options.server_key->pub, id_b);
    ASSERT_TRUE(a->loop_ok && b->loop_ok);
    b->eng->ses().chat().speak_plain(true);
    auto turn_until = [&](const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            for (evl* l : {&server_loop, &a->loop, &b->loop})
                l->run_once(5);
        }
        return true;
    };
    ASSERT_TRUE(a->eng->ses().connmgr_go_online(true));
    ASSERT_TRUE(b->eng->ses().connmgr_go_online(true));
    ASSERT_TRUE(turn_until([&] {
        return a->st.state == STATE_online && b->st.state == STATE_online && a->other(id_b) && b->other(id_a);
    })) << logs.text();

    const std::string text = std::string(1024, 'A') + std::string(1024, 'B') + std::string(452, 'C');
    const std::vector<std::string> lines{std::string(1024, 'A'), std::string(1024, 'B'), std::string(452, 'C')};
    auto texts = [](chat_room& r, const std::string& from) {
        std::vector<std::string> out;
        for (const im_record& m : kept_chat(r.eng->ipc(), from))
            out.push_back(m.text);
        return out;
    };
    bool a_came = false, b_came = false;
    uint8_t a_result = 0, b_result = 0;
    ASSERT_TRUE(a->eng->ses().chat().im_send_peer(id_b, text, [&](uint8_t r, const std::vector<std::string>&) {
        a_came = true;
        a_result = r;
    }));
    EXPECT_TRUE(a_came) << "answered once the servers took it";
    EXPECT_EQ(a_result, IPCR_ok);
    ASSERT_TRUE(b->eng->ses().chat().im_send_peer(id_a, text, [&](uint8_t r, const std::vector<std::string>&) {
        b_came = true;
        b_result = r;
    }));
    EXPECT_TRUE(b_came);
    EXPECT_EQ(b_result, IPCR_ok);
    ASSERT_TRUE(turn_until([&] { return texts(*b, id_a).size() == 3 && texts(*a, id_b).size() == 3; }))
        << logs.text();
    EXPECT_EQ(texts(*b, id_a), lines);
    EXPECT_EQ(texts(*a, id_b), lines);

    // What the servers carried: a's announcement and pieces, b's pieces,
    // and nothing else (b answers nothing, and a's answer-less texts wait
    // for nothing).
    std::map<std::string, std::vector<bytes>> carried; // by receiver
    for (const ts_received& m : server.of_type(msg_via_server)) {
        ASSERT_FALSE(m.malformed);
        parser r(m.payload);
        msg_get_u8(r);
        const std::string to = msg_get_string(r);
        const bytes payload = msg_get_string(r);
        ASSERT_FALSE(payload.empty());
        EXPECT_EQ(payload[0], '\0');
        carried[to].push_back(payload.substr(1));
    }
    ASSERT_EQ(carried[id_b].size(), 4u);
    ASSERT_EQ(carried[id_a].size(), 3u);
    EXPECT_EQ(carried[id_b][0].substr(0, 2), bytes("\x01\x07", 2));
    EXPECT_EQ(carried[id_b][0].size(), 10u);
    for (size_t i = 0; i < 3; i++) {
        const bytes piece = bytes("\x01\x02", 2) + lines[i];
        EXPECT_EQ(carried[id_b][1 + i], piece) << i;
        EXPECT_EQ(carried[id_a][i], piece) << i;
    }
    EXPECT_TRUE(logs.contains("ses: (rddp, type 7 ?!)\n"));
    EXPECT_EQ(a->eng->ses().chat().texts_waiting(), 0u);

    a->eng.reset();
    b->eng.reset();
    EXPECT_TRUE(turn_until([&] { return server.open_connections() == 0; }));
    for (int i = 0; i < 3; i++)
        for (evl* l : {&server_loop, &a->loop, &b->loop})
            l->run_once(0);
}

} // namespace
