#include "client2/shared/tcp_srv.h"

#include "platform/socket.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <functional>
#include <vector>

namespace {

struct accepted : tcp_srv_cb {
    ~accepted() override
    {
        for (int fd : fds)
            sk_close(fd);
    }
    void on_accept(int fd) override { fds.push_back(fd); }
    std::vector<int> fds;
};

bool open_fd(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A socket bound to an ephemeral loopback port, as the browser login makes.
int bound_socket(uint16_t& port)
{
    int fd = -1;
    if (sk_tcp_create(fd) != 0 || sk_bind(fd, ip4_loopback, 0) != 0)
        return -1;
    uint32_t ip = 0;
    sk_getsockname(fd, ip, port);
    return fd;
}

bool turn_until(evl& loop, const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        loop.run_once(20);
    return done();
}

} // namespace

TEST(tcp_srv, accepts_each_connection_and_closes_only_its_own_socket)
{
    evl loop;
    ASSERT_TRUE(loop.init());
    uint16_t port = 0;
    int fd = bound_socket(port);
    ASSERT_GE(fd, 0);
    accepted owner;
    log_capture logs;
    auto srv = std::make_unique<tcp_srv>(fd, &owner, loop);
    ASSERT_TRUE(srv->start());

    int c1 = -1, c2 = -1;
    ASSERT_EQ(sk_tcp_create(c1), 0);
    ASSERT_EQ(sk_tcp_create(c2), 0);
    ASSERT_EQ(sk_connect(c1, ip4_loopback, port), 0);
    ASSERT_EQ(sk_connect(c2, ip4_loopback, port), 0);
    uint32_t ip = 0;
    uint16_t c1_port = 0, c2_port = 0;
    sk_getsockname(c1, ip, c1_port);
    sk_getsockname(c2, ip, c2_port);

    // Both wait in the backlog; one is accepted per event.
    ASSERT_TRUE(turn_until(loop, [&] { return owner.fds.size() == 2; }));
    // One line per connection, with the client's own address.
    std::string text = logs.text();
    std::set<uint16_t> ports;
    for (int a : owner.fds) {
        std::string line = "tcp: accept(" + std::to_string(fd) + ") -> " + std::to_string(a) + ", 127.0.0.1:";
        size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << text;
        ports.insert(uint16_t(std::stoul(text.substr(at + line.size()))));
    }
    EXPECT_EQ(ports, (std::set<uint16_t>{c1_port, c2_port}));

    srv.reset();
    EXPECT_FALSE(open_fd(fd));
    for (int a : owner.fds)
        EXPECT_TRUE(open_fd(a));
    // The accepted sockets still carry data to the clients.
    int err = 0;
    EXPECT_EQ(sk_send(owner.fds[0], "x", 1, err), 1);
    sk_close(c1);
    sk_close(c2);
}

TEST(tcp_srv, a_listener_that_cannot_start_registers_nothing)
{
    evl loop;
    ASSERT_TRUE(loop.init());
    accepted owner;
    log_capture logs;
    {
        tcp_srv srv(-1, &owner, loop);
        EXPECT_FALSE(srv.start());
        EXPECT_TRUE(logs.contains("tcp: sk_unblock() failed, 9\n")) << logs.text();
    }
    EXPECT_TRUE(logs.contains("assert fd >= 0"));

    // A socket that cannot listen (a connected pair's end).
    int pair[2];
    ASSERT_EQ(sk_pair(pair), 0);
    {
        tcp_srv srv(pair[0], &owner, loop);
        EXPECT_FALSE(srv.start());
        EXPECT_TRUE(logs.contains("tcp: sk_listen() failed,")) << logs.text();
    }
    sk_close(pair[1]);
}

TEST(tcp_srv, a_failed_accept_is_logged_and_the_listener_stays)
{
    evl loop;
    ASSERT_TRUE(loop.init());
    uint16_t port = 0;
    int fd = bound_socket(port);
    ASSERT_GE(fd, 0);
    accepted owner;
    tcp_srv srv(fd, &owner, loop);
    ASSERT_TRUE(srv.start());
    log_capture logs;
    // A registration that is not the listener's is reported and handled all
    // the same; without the readable bit nothing is tried, with it the
    // accept finds nothing waiting.
    evl_sock other(&srv, -1);
    srv.on_event(other, EVL_write);
    EXPECT_TRUE(logs.contains("assert &reg == &ev"));
    EXPECT_FALSE(logs.contains("tcp:"));
    srv.on_event(other, EVL_read);
    EXPECT_TRUE(logs.contains("tcp: sk_accept() failed, " + std::to_string(EAGAIN) + "\n")) << logs.text();
    EXPECT_TRUE(owner.fds.empty());

    int c = -1;
    ASSERT_EQ(sk_tcp_create(c), 0);
    ASSERT_EQ(sk_connect(c, ip4_loopback, port), 0);
    ASSERT_TRUE(turn_until(loop, [&] { return owner.fds.size() == 1; }));
    sk_close(c);
}
