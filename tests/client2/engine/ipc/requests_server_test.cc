// Network, chat and account requests against the engine program logged in
// to the test control server. The engine runs in the foreground in a
// temporary root inside a network namespace; the server runs in this test
// on the process's loop, its listeners made inside that namespace, and the
// test turns the loop whenever it waits for the engine.

#include "client2/shared/ipc_types.h"
#include "client2/engine/store/session_state.h"
#include "client2/shared/chat_records.h"
#include "client2/shared/shared_state.h"
#include "support/raw_client.h"
#include "support/engine_program.h"
#include "support/hex.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "testserver/test_server.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <utility>

namespace {

evl& server_loop()
{
    evl& l = evl_default();
    if (!l.initialised())
        l.init();
    return l;
}

// Turns the server's loop until `done` holds; false after ten seconds.
bool turn_requests_until(const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        server_loop().run_once(10);
    }
    return true;
}

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

class requests_server : public ::testing::Test {
protected:
    requests_server() : server(keyed(), ts_script::requests(), server_loop())
    {
        EXPECT_TRUE(ns.ok());
        ns.enter([this] { server_ok = server.start(); });
        EXPECT_TRUE(server_ok);
        std::filesystem::create_directories(cfg_dir() + "/Chat Logs");
        temp_dir::write(cfg_dir() + "/t2-engine.cfg",
                        "Conn.LbMask 0\nConn.Mask 1\nConn.SrvAddr 127.0.0.1\nConn.SrvPort "
                            + std::to_string(server.port(ts_kind::native)) + "\n");
        // The engine enrols with the server, which signs with its own key.
        temp_dir::write(cfg_dir() + "/t2-server.key", ts_server_pub_record(server.login.key()));
    }

    static ts_options keyed()
    {
        ts_options o;
        o.server_key = ts_test_server_key();
        return o;
    }

    void start()
    {
        eng = engine_program_start(test_paths::tarnell_2, ns, root.path(), cfg_dir());
        ASSERT_TRUE(eng->wait_for(engine_running_line)) << eng->output();
    }

    std::string cfg_dir() const { return root.path() + "/cfg"; }

    // The next message for the client but the session's state events, the
    // domains' events (the login brings the own virtual address) and batch
    // brackets, while the server's loop turns.
    bytes next(raw_client& c)
    {
        bytes m;
        bool got = turn_requests_until([&] {
            while (readable(c.fd)) {
                if (!c.read(m))
                    return true;
                uint8_t type = m.empty() ? 0 : uint8_t(m[0]);
                if (type != IPC_set_state && type != IPC_batch && type != IPC_ev_set_domain)
                    return true;
            }
            m.clear();
            return false;
        });
        if (!got || m.empty())
            ADD_FAILURE() << "nothing to read\n" << eng->output();
        return m;
    }

    // A user interface whose login took the session online.
    std::unique_ptr<raw_client> online_client()
    {
        auto c = std::make_unique<raw_client>();
        EXPECT_TRUE(c->connect(root.path() + "/run/tarnell-2/Tarnell2.Rpc"));
        EXPECT_TRUE(c->handshake(false)) << eng->output();
        bytes login = msg_of(3);
        msg_put_u8(login, 1);
        EXPECT_TRUE(c->send(login));
        c->idle = [] { server_loop().run_once(10); };
        bool online = false;
        bytes m;
        while (!online && c->wait_event(IPC_set_state, m, 10000)) {
            parser p(m);
            p.take(1);
            shared_state s;
            shared_state_read(p, s);
            online = s.state == STATE_online;
        }
        c->kept.clear();
        c->idle = nullptr;
        EXPECT_TRUE(online) << eng->output();
        return c;
    }

    // The payloads of one type that the server received so far.
    std::vector<bytes> received(uint8_t type) const
    {
        std::vector<bytes> out;
        for (const ts_received& r : server.of_type(type))
            out.push_back(r.payload);
        return out;
    }

    temp_dir root;
    netns ns{"req15"};
    test_control_server server;
    bool server_ok = false;
    std::unique_ptr<child_process> eng;
};

TEST_F(requests_server, network_requests_are_refused_at_once_or_answered_in_reply_order)
{
    start();
    auto a = online_client();

    // No such network: answered at once, and the waiting list is left as
    // it was, so the next replies still pair with their requests.
    ASSERT_TRUE(a->send(with_u8(with_u8(texts(IPC_network_op, {"N9"}), 1), 0)));
    EXPECT_EQ(next(*a), result(IPC_network_op, 18));
    ASSERT_TRUE(a->send(with_u32(with_u32(texts(IPC_set_net_bits, {"N9"}), 0x11), 0x22)));
    EXPECT_EQ(next(*a), result(IPC_fn_modify, 16));

    ASSERT_TRUE(a->send(texts(IPC_create_net, {"lan", "net-secret"})));
    ASSERT_TRUE(a->send(texts(IPC_del_member, {"N1", "777"})));
    ASSERT_TRUE(a->send(texts(IPC_transfer_nw_ownship, {"N1"})));
    EXPECT_EQ(next(*a), result(IPC_create_net, 1));
    EXPECT_EQ(next(*a), result(IPC_fn_modify, 1));
    EXPECT_EQ(next(*a), result(IPC_transfer_nw_ownship, 1));
    EXPECT_TRUE(received(10).empty());
    EXPECT_EQ(received(6), std::vector<bytes>{hex_bytes("06 03 6c616e 00 00 0a 6e65742d736563726574 00")});
    EXPECT_EQ(received(7), std::vector<bytes>{hex_bytes("07 02 4e31 83 20 01 03 373737")});
    EXPECT_EQ(received(74), std::vector<bytes>{hex_bytes("4a 02 4e31")});

    // One u32 where set_net_bits has two: the client is dropped, nothing
    // goes to the servers.
    ASSERT_TRUE(a->send(with_u32(texts(IPC_set_net_bits, {"N1"}), 0x11)));
    bytes m;
    while (a->read(m)) {
        // the last batch bracket, sent before the request came in
    }
    EXPECT_TRUE(a->at_eof());
    EXPECT_EQ(received(7).size(), 1u);
    EXPECT_EQ(eng->output().find("net-secret"), std::string::npos);
}

TEST_F(requests_server, chat_log_pages_and_account_requests)
{
    std::string log = "\xef\xbb\xbf";
    for (int i = 1; i <= 12; i++)
        log += "24/03/" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " 10:00:00,>,message "
               + std::to_string(i) + "\n";
    temp_dir::write(cfg_dir() + "/Chat Logs/peer-123456789.log", log);
    start();
    auto a = online_client();

    // Skip 5, count 10 from the start of a 12-message log: 7 entries and
    // the file's size; again from there: nothing, the same offset.
    uint32_t offset = 0;
    for (uint32_t expect_n : {7u, 0u}) {
        bytes m = with_u8(msg_of(IPC_im_load_log), 0);
        msg_put_string(m, "123456789");
        ASSERT_TRUE(a->send(with_u32(with_u32(with_u32(m, 5), 10), offset)));
        bytes got = next(*a);
        parser p(got);
        EXPECT_EQ(msg_get_u8(p), IPC_im_load_log);
        EXPECT_EQ(msg_get_u8(p), 1);
        EXPECT_EQ(msg_get_u8(p), 0);
        EXPECT_EQ(msg_get_string(p), "123456789");
        EXPECT_EQ(msg_get_u32(p), 5u);
        uint32_t n = get_len(p);
        EXPECT_EQ(n, expect_n);
        im_record r;
        for (uint32_t i = 0; i < n; i++) {
            EXPECT_EQ(msg_get_u8(p), '>');
            im_record_read(p, r);
        }
        if (n) {
            EXPECT_EQ(r.text, "message 12");
        }
        offset = msg_get_u32(p);
        EXPECT_EQ(offset, log.size());
    }

    // The login password goes out with its HMAC; the servers' 1 answers
    // the client, and then every client hears of the settings.
    ASSERT_TRUE(a->send(texts(IPC_set_pass, {"new-login-secret", ""})));
    EXPECT_EQ(next(*a), result(IPC_set_pass, 1));
    EXPECT_EQ(uint8_t(next(*a)[0]), IPC_ev_set_config);
    ASSERT_EQ(received(58).size(), 1u);
    EXPECT_EQ(received(58)[0].substr(0, 18), hex_bytes("3a 10") + "new-login-secret");

    // The attach reply first tells every client that the account to attach
    // is no longer pending, then answers.
    ASSERT_TRUE(a->send(with_u8(texts(IPC_cli_attach, {"ops@example.com"}), 1)));
    EXPECT_EQ(uint8_t(next(*a)[0]), IPC_ev_set_config);
    EXPECT_EQ(next(*a), result(IPC_cli_attach, 1));

    // Online, a valid deployment id goes to the servers at once (two
    // settings events: pending, then sent); the two invalid ones send
    // nothing, and the empty one shows that nothing went out in between.
    const std::pair<const char*, int> ids[] = {{"0A1b", 2}, {"0A1", 1}, {"0G1b", 1}, {"", 2}};
    for (auto [id, events] : ids) {
        ASSERT_TRUE(a->send(texts(IPC_deployid, {id, "ops@example.com"})));
        for (int i = 0; i < events; i++)
            EXPECT_EQ(uint8_t(next(*a)[0]), IPC_ev_set_config) << id;
    }
    EXPECT_TRUE(turn_requests_until([&] { return received(61).size() >= 2; }));
    EXPECT_EQ(received(61), (std::vector<bytes>{hex_bytes("3d 02 0a 1b"), hex_bytes("3d 00")}));
    EXPECT_EQ(eng->output().find("new-login-secret"), std::string::npos);
}

} // namespace
