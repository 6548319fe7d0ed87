// The control socket's server in this process, on a loop with a stepped
// clock: the engine behind it is a real one (not started), the clients are
// raw sockets. What crowds of silent, idle or greedy clients can and cannot
// do to the others.

#include "client2/engine/win32/ipc_win32.h"

#include "client2/engine/engine.h"
#include "client2/engine/ipc/ipc_hub.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/win32/engine_host.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "platform/local_socket.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

class control_socket : public ::testing::Test {
protected:
    control_socket() : eng((loop.init(), loop), cfg, st, engine_parts{services}) { cfg.config_dir = dir.path(); }
    ~control_socket() override
    {
        for (int fd : fds)
            close(fd);
        eng.ipc().drop_clients();
        server.reset();
        EXPECT_EQ(ipc_peer_gauge.current, 0);
    }

    void start(ipc_win32::limits lim)
    {
        settings.pipe_name = dir.file("ctl.sock");
        server = std::make_unique<ipc_win32>(eng.ipc(), [this] { return settings; }, loop, lim);
        ASSERT_TRUE(server->listen());
    }

    void turn()
    {
        for (int i = 0; i < 4; ++i)
            loop.run_once(0);
    }
    void step(uint32_t ms)
    {
        now += ms;
        turn();
    }

    // A connected client, accepted by the server.
    int connect_one()
    {
        int fd = -1;
        EXPECT_EQ(local_connect(settings.pipe_name, fd), 0);
        fds.push_back(fd);
        return fd;
    }
    void put(int fd, const std::string& data) { ASSERT_EQ(send(fd, data.data(), data.size(), MSG_NOSIGNAL), ssize_t(data.size())); }
    // The greeting byte and its answer, the loop turned meanwhile; -1 when
    // none came.
    int greet(int fd)
    {
        put(fd, std::string(1, '\0'));
        turn();
        uint8_t b;
        return recv(fd, &b, 1, 0) == 1 ? b : -1;
    }
    // The server closed the connection (after whatever it had sent; one
    // closed with data of ours unread reads as reset).
    static bool closed(int fd)
    {
        char buf[64];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
        }
        return n == 0 || errno == ECONNRESET;
    }
    static bool open_and_quiet(int fd)
    {
        char b;
        return recv(fd, &b, 1, MSG_PEEK) < 0 && errno == EAGAIN;
    }
    static std::string framed(const std::string& msg)
    {
        uint32_t n = uint32_t(msg.size());
        return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + msg;
    }
    static std::string hello() { return framed(std::string{1, 28}); }

    int64_t now = 100000;
    evl loop{evl_clock{[this] { return now; }, [] { return int64_t(time(nullptr)); }}};
    temp_dir dir;
    win32_config cfg;
    win32_state st{cfg};
    win32_host_services services;
    engine eng;
    ipc_win32::settings settings;
    std::unique_ptr<ipc_win32> server;
    std::vector<int> fds;
};

} // namespace

// Each greeting waits on its own: 200 connections that say nothing keep no
// one else out (greeted one at a time, they kept the next client waiting
// 500 ms each), and they are closed, unanswered, at the greeting's limit.
TEST_F(control_socket, silent_connections_delay_nobody_and_end_at_the_greeting_limit)
{
    rlimit lim;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    if (lim.rlim_cur < 1024) {
        lim.rlim_cur = std::min<rlim_t>(1024, lim.rlim_max);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
    }
    start(ipc_win32::limits());
    std::vector<int> silent;
    for (int i = 0; i < 200; ++i)
        silent.push_back(connect_one());
    turn();

    int cli = connect_one();
    ASSERT_EQ(greet(cli), 0);
    put(cli, hello());
    turn();
    char answer[64];
    EXPECT_GT(recv(cli, answer, sizeof answer, 0), 4) << "the hello was answered";

    step(499);
    for (int fd : silent)
        ASSERT_TRUE(open_and_quiet(fd)) << "closed before the greeting's limit";
    step(2);
    for (int fd : silent)
        ASSERT_TRUE(closed(fd)) << "a silent connection outlived the greeting's limit, or got an answer";
    EXPECT_TRUE(open_and_quiet(cli));
    EXPECT_EQ(server->clients(), 1u);
}

// At the cap, a greeting is answered 1 and closed, and a burst of them is
// logged once; a place that comes free is taken again.
TEST_F(control_socket, clients_past_the_cap_are_refused_until_a_place_is_free)
{
    settings.max_clients = 2;
    start(ipc_win32::limits());
    log_capture logs;
    int a = connect_one(), b = connect_one();
    ASSERT_EQ(greet(a), 0);
    ASSERT_EQ(greet(b), 0);
    for (int i = 0; i < 3; ++i) {
        int c = connect_one();
        EXPECT_EQ(greet(c), 1);
        EXPECT_TRUE(closed(c));
    }
    EXPECT_EQ(server->clients(), 2u);
    std::string text = logs.text();
    const std::string line = "ipc: 2 clients connected, the most there may be; refusing new ones\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line)) << "logged once for the burst";

    close(a);
    fds.erase(fds.begin());
    turn();
    EXPECT_EQ(server->clients(), 1u);
    int d = connect_one();
    EXPECT_EQ(greet(d), 0);
    EXPECT_TRUE(open_and_quiet(d));
}

// A client that passes the greeting and sends no request is closed at the
// first request's limit; one that sent its hello stays.
TEST_F(control_socket, an_admitted_client_must_send_its_first_request_in_time)
{
    ipc_win32::limits lim;
    lim.first_request_ms = 3000;
    start(lim);
    int idle = connect_one(), ui = connect_one();
    ASSERT_EQ(greet(idle), 0);
    ASSERT_EQ(greet(ui), 0);
    put(ui, hello());
    turn();
    char answer[64];
    EXPECT_GT(recv(ui, answer, sizeof answer, 0), 4);

    step(2999);
    EXPECT_TRUE(open_and_quiet(idle));
    step(2);
    EXPECT_TRUE(closed(idle));
    step(60000);
    EXPECT_TRUE(open_and_quiet(ui));
    EXPECT_EQ(server->clients(), 1u);
}

// Messages begun and not finished hold at most the bound together: the
// client whose data goes past it is closed, the others keep theirs.
TEST_F(control_socket, unfinished_messages_of_all_clients_share_one_bound)
{
    ipc_win32::limits lim;
    lim.unfinished_bytes = 64 * 1024;
    start(lim);
    int a = connect_one(), b = connect_one();
    ASSERT_EQ(greet(a), 0);
    ASSERT_EQ(greet(b), 0);
    std::string part = framed(std::string(500000, 'x')).substr(0, 40000);
    put(a, hello() + part);
    turn();
    put(b, hello() + part);
    turn();
    EXPECT_TRUE(closed(b));
    char answer[64];
    EXPECT_GT(recv(a, answer, sizeof answer, 0), 4);
    EXPECT_TRUE(open_and_quiet(a));
    EXPECT_EQ(server->clients(), 1u);
}
