#include "stack/io_tcp_pipe.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/socket.h>

#include "../events/evl_test_util.h"
#include "pipe_test_util.h"
#include "support/log_capture.h"

namespace {

struct tcp : ::testing::Test {
    evl loop;
    recorder user;
    tcp_pipe* pipe = nullptr;
    void SetUp() override { ASSERT_TRUE(loop.init()); }
    void TearDown() override
    {
        if (pipe)
            pipe->close();
        expect_no_live_pipes();
    }
    // A pipe connected to `l`, opened, ready; returns the server's end.
    int connected(loopback_listener& l, int sndbuf = 0)
    {
        int fd = connect_to(l.port);
        if (sndbuf) {
            EXPECT_EQ(sk_set_sndbuf(fd, sndbuf), 0);
        }
        pipe = tcp_pipe_create(fd, loop);
        pipe->open(&user);
        int server = l.accept_one();
        EXPECT_GE(server, 0);
        EXPECT_TRUE(turn_until(loop, [&] { return user.count("ready") == 1; }));
        return server;
    }
};

void send_all(int fd, const bytes& b)
{
    size_t off = 0;
    while (off < b.size()) {
        int err;
        ssize_t n = sk_send(fd, b.data() + off, b.size() - off, err);
        if (n > 0)
            off += n;
    }
}

} // namespace

TEST_F(tcp, a_refused_connect_is_one_error_with_its_cause_and_nothing_else)
{
    int probe_fd;
    ASSERT_EQ(sk_tcp_create(probe_fd), 0);
    ASSERT_EQ(sk_bind(probe_fd, ip4_loopback, 0), 0);
    uint32_t ip;
    uint16_t port;
    ASSERT_EQ(sk_getsockname(probe_fd, ip, port), 0);
    sk_close(probe_fd); // bound once, never listening: refused

    pipe = tcp_pipe_create(connect_to(port), loop);
    pipe->open(&user);
    ASSERT_TRUE(turn_until(loop, [&] { return !user.events.empty(); }));
    for (int i = 0; i < 5; ++i)
        loop.run_once(0);
    EXPECT_EQ(user.events, std::vector<std::string>{"error:hmm:" + std::to_string(ECONNREFUSED)});
    bytes m = "x";
    EXPECT_EQ(pipe->write(m), 0);
}

TEST_F(tcp, data_both_ways_then_exactly_one_close)
{
    loopback_listener l;
    int server = connected(l);
    bytes hello = "hello";
    EXPECT_EQ(pipe->write(hello), 5);
    char buf[16];
    int err;
    ssize_t n;
    while ((n = sk_recv(server, buf, sizeof buf, err)) < 0)
        std::this_thread::yield();
    EXPECT_EQ(bytes(buf, n), "hello");

    send_all(server, "world");
    ASSERT_TRUE(turn_until(loop, [&] { return user.data == "world"; }));
    sk_close(server);
    ASSERT_TRUE(turn_until(loop, [&] { return user.count("close") == 1; }));
    for (int i = 0; i < 5; ++i)
        loop.run_once(0);
    EXPECT_EQ(user.reports(), (std::vector<std::string>{"ready", "close"}));
    EXPECT_EQ(pipe->write(hello), 0) << "a dead pipe takes nothing";
}

TEST_F(tcp, a_short_write_is_followed_by_readiness)
{
    loopback_listener l;
    int server = connected(l, 4096);
    bytes small = "small";
    EXPECT_EQ(pipe->write(small), 5);
    loop.run_once(0);
    EXPECT_EQ(user.count("ready"), 1) << "a whole write arms nothing";

    bytes big(1 << 20, 'z');
    int32_t took = pipe->write(big);
    EXPECT_GT(took, 0);
    EXPECT_LT(took, static_cast<int32_t>(big.size()));
    // The server drains; the pipe tells when it can take more.
    bytes got;
    char buf[65536];
    ASSERT_TRUE(turn_until(loop, [&] {
        int err;
        ssize_t n;
        while ((n = sk_recv(server, buf, sizeof buf, err)) > 0)
            got.append(buf, n);
        return user.count("ready") == 2;
    }));
    EXPECT_EQ(got.substr(0, 6), "smallz");
    sk_close(server);
}

TEST_F(tcp, pause_holds_reads_and_the_close_notice)
{
    loopback_listener l;
    int server = connected(l);
    pipe->pause();
    send_all(server, "late");
    sk_close(server);
    for (int i = 0; i < 5; ++i)
        loop.run_once(0);
    EXPECT_EQ(user.data, "");
    pipe->resume();
    ASSERT_TRUE(turn_until(loop, [&] { return user.count("close") == 1; }));
    EXPECT_EQ(user.data, "late");
}

TEST_F(tcp, pausing_inside_a_read_stops_the_reads_of_that_event)
{
    loopback_listener l;
    int server = connected(l);
    user.then = [&](const std::string& e) {
        if (e == "read")
            pipe->pause();
    };
    send_all(server, bytes(100000, 'p'));
    ASSERT_TRUE(turn_until(loop, [&] { return user.msgs.size() == 1; }));
    for (int i = 0; i < 5; ++i)
        loop.run_once(0);
    EXPECT_EQ(user.msgs.size(), 1u);
    user.then = nullptr;
    pipe->resume();
    ASSERT_TRUE(turn_until(loop, [&] { return user.data.size() == 100000; }));
    sk_close(server);
}

TEST_F(tcp, a_send_to_a_reset_connection_is_one_send_error)
{
    loopback_listener l;
    int server = connected(l);
    pipe->pause(); // so the reset is learnt by the write, not by a read
    linger lg{1, 0};
    ASSERT_EQ(setsockopt(server, SOL_SOCKET, SO_LINGER, &lg, sizeof lg), 0);
    sk_close(server); // sends a reset
    bytes m = "into the void";
    int32_t took = pipe->write(m);
    EXPECT_EQ(took, 0);
    ASSERT_EQ(user.reports().size(), 2u);
    EXPECT_TRUE(user.reports()[1] == "error:send:" + std::to_string(ECONNRESET) ||
                user.reports()[1] == "error:send:" + std::to_string(EPIPE))
        << user.reports()[1];
    EXPECT_EQ(pipe->write(m), 0);
    EXPECT_EQ(user.reports().size(), 2u);
}

// A user that closes from inside a read stops the read loop at once; the
// pipe goes when the event call returns.
TEST_F(tcp, close_inside_a_read_stops_reading)
{
    loopback_listener l;
    int server = connected(l);
    send_all(server, bytes(100000, 'r'));
    user.then = [&](const std::string& e) {
        if (e == "read" && pipe) {
            pipe->close();
            pipe = nullptr;
        }
    };
    ASSERT_TRUE(turn_until(loop, [&] { return !pipe; }));
    EXPECT_EQ(user.msgs.size(), 1u);
    EXPECT_EQ(tcp_pipe_gauge.current.load(), 0);
    sk_close(server);
}

// Reading stops after 150 ms of handling in one event and goes on next turn.
TEST(tcp_lag, a_slow_reader_leaves_the_rest_to_the_next_turn)
{
    log_capture cap;
    fake_time clock;
    evl loop(clock.clock());
    ASSERT_TRUE(loop.init());
    loopback_listener l;
    recorder user;
    tcp_pipe* pipe = tcp_pipe_create(connect_to(l.port), loop);
    pipe->open(&user);
    int server = l.accept_one();
    ASSERT_TRUE(turn_until(loop, [&] { return user.count("ready") == 1; }));
    user.then = [&](const std::string& e) {
        if (e == "read")
            clock.ms += 100; // each chunk takes the user 100 ms
    };
    send_all(server, bytes(5 * tcp_pipe::read_size, 'd'));
    ASSERT_TRUE(turn_until(loop, [&] { return user.data.size() >= 2 * tcp_pipe::read_size; }));
    EXPECT_TRUE(cap.contains("tcp: laggy read, breaking out..\n"));
    ASSERT_TRUE(turn_until(loop, [&] { return user.data.size() == 5 * tcp_pipe::read_size; }));
    ref_ptr<tcp_pipe> keep(pipe); // someone else still holds it
    pipe->close();
    pipe->close();
    EXPECT_TRUE(cap.contains("dbg: duplicate close() for tcp_pipe"));
    sk_close(server);
}

// A layer put on top of a live stack opens it again and must hear readiness
// anew through the filters.
TEST_F(tcp, opening_again_brings_fresh_readiness)
{
    loopback_listener l;
    int server = connected(l);
    afw_pipe* top = afw_pipe_create(pipe);
    pipe = nullptr;
    recorder upper;
    top->open(&upper);
    ASSERT_TRUE(turn_until(loop, [&] { return upper.count("ready") == 1; }));
    EXPECT_EQ(user.count("ready"), 1);
    top->close();
    sk_close(server);
}
