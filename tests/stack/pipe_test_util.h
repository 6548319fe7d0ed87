#pragma once

// Shared pieces of the pipe tests: a callback that records what it hears, an
// in-memory lower pipe for the filters (it takes exactly as many bytes as the
// test allows, which a real socket cannot be made to do), loop turning with a
// deadline, and loopback sockets.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "events/evl.h"
#include "platform/socket.h"
#include "stack/io_afw_pipe.h"
#include "stack/io_buf_pipe.h"
#include "stack/io_dgm_pipe.h"
#include "stack/io_pipe.h"
#include "stack/io_tcp_pipe.h"
#include "support/hex.h"

// Records every report as a short word: "ready", "read", "close",
// "error:<text>:<code>". `then` runs after each report with that word, so a
// test can react (write, close) from inside the callback.
struct recorder : io_pipe_cb {
    std::vector<std::string> events;
    std::vector<bytes> msgs;
    bytes data;
    std::vector<std::pair<std::string, int32_t>> errors;
    std::function<void(const std::string&)> then;

    void note(std::string e)
    {
        events.push_back(e);
        if (then)
            then(e);
    }
    void on_io_ready() override { note("ready"); }
    void on_io_read(bytes& d) override
    {
        msgs.push_back(d);
        data += d;
        note("read");
    }
    void on_io_close() override { note("close"); }
    void on_io_error(const char* text, int32_t code) override
    {
        errors.emplace_back(text, code);
        note(std::string("error:") + text + ":" + std::to_string(code));
    }
    int count(const std::string& e) const
    {
        int n = 0;
        for (auto& x : events)
            n += x == e;
        return n;
    }
    // Every report that is not a read.
    std::vector<std::string> reports() const
    {
        std::vector<std::string> r;
        for (auto& x : events)
            if (x != "read")
                r.push_back(x);
        return r;
    }
};

// A lower pipe held by the test, for answers that must arrive cut at chosen
// bytes or with faults no real peer produces. `budget` is how many more
// bytes it takes. It outlives the pipe above, so it can tell how often that
// pipe closed it, and it fails the test when the pipe above touches it after
// closing it.
struct fake_pipe : io_pipe {
    io_pipe_cb* cb = nullptr;
    bytes wire;
    int writes = 0; // writes that took at least one byte
    size_t budget = std::numeric_limits<size_t>::max();
    bool holding = false; // drained() says no: a write's rest waits here
    int opens = 0, closes = 0;
    int pauses = 0, resumes = 0;
    std::function<void()> on_write; // runs inside write, before it returns

    void open(io_pipe_cb* c) override
    {
        live("open");
        cb = c;
        ++opens;
    }
    int32_t write(bytes& d) override
    {
        live("write");
        size_t n = std::min(budget, d.size());
        budget -= n;
        wire.append(d, 0, n);
        writes += n > 0;
        if (on_write)
            on_write();
        return static_cast<int32_t>(n);
    }
    void close() override
    {
        live("close");
        ++closes;
    }
    void pause() override
    {
        live("pause");
        ++pauses;
    }
    void resume() override
    {
        live("resume");
        ++resumes;
    }
    bool room(uint32_t) override
    {
        live("room");
        return true;
    }
    bool drained() override
    {
        live("drained");
        return !holding;
    }

    void take_all() { budget = std::numeric_limits<size_t>::max(); }
    void ready() { cb->on_io_ready(); }
    void arrive(bytes d) { cb->on_io_read(d); }

private:
    void live(const char* call) const
    {
        if (closes)
            ADD_FAILURE() << "fake_pipe: " << call << " after close";
    }
};

inline void expect_no_live_pipes()
{
    EXPECT_EQ(tcp_pipe_gauge.current.load(), 0);
    EXPECT_EQ(afw_pipe_gauge.current.load(), 0);
    EXPECT_EQ(buf_pipe_gauge.current.load(), 0);
    EXPECT_EQ(dgm_pipe_gauge.current.load(), 0);
}

// Turns the loop until `done` holds; false after `limit` of real time.
template <class F>
bool turn_until(evl& loop, F done, std::chrono::seconds limit = std::chrono::seconds(10))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        loop.run_once(50);
    }
    return true;
}

// A listening socket on 127.0.0.1 with an ephemeral port.
struct loopback_listener {
    int fd = -1;
    uint16_t port = 0;
    loopback_listener()
    {
        EXPECT_EQ(sk_tcp_create(fd), 0);
        EXPECT_EQ(sk_bind(fd, ip4_loopback, 0), 0);
        EXPECT_EQ(sk_listen(fd, 16), 0);
        uint32_t ip;
        EXPECT_EQ(sk_getsockname(fd, ip, port), 0);
    }
    ~loopback_listener() { sk_close(fd); }
    // Waits up to ten seconds for one connection.
    int accept_one()
    {
        pollfd p{fd, POLLIN, 0};
        int c = -1;
        if (poll(&p, 1, 10000) == 1)
            sk_accept(fd, c);
        return c;
    }
};

// A socket whose connect to 127.0.0.1:port has been started.
inline int connect_to(uint16_t port)
{
    int fd;
    EXPECT_EQ(sk_tcp_create(fd), 0);
    EXPECT_EQ(sk_connect(fd, ip4_loopback, port), 0);
    return fd;
}
