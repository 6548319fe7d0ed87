/*
 * Tests the proxy tunnel without sockets or a loop: a fake lower pipe collects what is written,
 * and the test plays the proxy by calling its ready and arrive. Callbacks run inside those calls,
 * so results are checked right after them. The tunnel sends its request once the lower pipe is
 * ready, holds back the user's "ready" until a good answer is complete, and from then on passes
 * bytes through.
 */
#include "stack/io_proxy_pipe.h"

#include "pipe_test_util.h"
#include "stack/http_header.h"

#include <gtest/gtest.h>

namespace {

// The pipe gets pointers to lower and target, so both live here and outlast it. There is no
// destructor to close the pipe: each test has to call close, or close the pipe itself and set the
// pointer to null.
struct proxy_fixture {
    fake_pipe lower;
    proxy_target target{"10.0.0.1", 443, ""};
    recorder user;
    proxy_pipe* pipe = nullptr;

    // Opens the stack and lets the connection to the proxy come up, so the
    // request is on the wire.
    void start()
    {
        pipe = new proxy_pipe(&lower, &target);
        pipe->open(&user);
        lower.ready();
    }
    void close()
    {
        if (pipe)
            pipe->close();
        pipe = nullptr;
    }
};

} // namespace

TEST(proxy_pipe, request_text)
{
    proxy_target plain{"10.0.0.1", 443, ""};
    EXPECT_EQ(proxy_pipe::request(plain),
        "CONNECT 10.0.0.1:443 HTTP/1.0\r\nHost: 10.0.0.1:443\r\nProxy-Connection: Keep-Alive\r\n\r\n");
    // A non-empty auth adds the Proxy-Authorization line with the text as given; the empty one
    // above leaves the line out. 65535 is the highest port.
    proxy_target auth{"srv.example", 65535, "Basic dTpw"};
    EXPECT_EQ(proxy_pipe::request(auth),
        "CONNECT srv.example:65535 HTTP/1.0\r\nHost: srv.example:65535\r\nProxy-Connection: Keep-Alive\r\n"
        "Proxy-Authorization: Basic dTpw\r\n\r\n");

    proxy_fixture f;
    f.start();
    EXPECT_EQ(f.lower.opens, 1);
    EXPECT_EQ(f.lower.wire, proxy_pipe::request(f.target));
    // The lower pipe's readiness is not passed on, since the proxy has not answered yet.
    EXPECT_EQ(f.user.count("ready"), 0);
    f.close();
    EXPECT_EQ(f.lower.closes, 1);
}

// Every answer arrives one byte per read up to its last `last` bytes, which
// come in one read: the head is judged only once its blank line is there.
TEST(proxy_pipe, answers)
{
    std::string endless_head = "HTTP/1.1 200 OK\r\n";
    // Grows by 19 bytes a line from 17 until it just passes the limit, and never contains a blank
    // line.
    while (endless_head.size() <= http_max_head)
        endless_head += "X-Pad: 0123456789\r\n";
    // A status other than 200 is reported as the code itself, with 401 and 407 singled out as
    // bad_auth. Negative codes mark answers without a usable status: -1 for an empty or oversized
    // head, -2 for a status line that does not parse, such as the two-digit 20, and -3 for bytes
    // that follow the head in the same read.
    struct row {
        std::string answer;
        const char* error; // null: the tunnel stands
        int32_t code;
        size_t last = 1;
    } rows[] = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", nullptr, 0},
        {"http/1.0 200\n\n", nullptr, 0},
        {"HTTP/1.0 200 OK\r\nProxy-agent: x\r\n\r\n", nullptr, 0},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n", "proxy::bad_auth", 407},
        {"HTTP/1.0 401 Unauthorized\r\n\r\n", "proxy::bad_auth", 401},
        {"HTTP/1.1 403 Forbidden\r\n\r\n", "proxy::bad_response", 403},
        {"HTTP/1.1 502 Bad Gateway\r\n\r\n", "proxy::bad_response", 502},
        {"\r\n", "proxy::bad_response", -1},
        {"SSH-2.0-x\r\n\r\n", "proxy::bad_response", -2},
        {"HTTP/1.1 20 OK\r\n\r\n", "proxy::bad_response", -2},
        // The target's first bytes glued to the head.
        {"HTTP/1.1 200 OK\r\n\r\n\x16\x03\x01", "proxy::bad_response", -3, 4},
        // A head that never ends is refused once it passes the limit, not
        // kept growing.
        {endless_head, "proxy::bad_response", -1, endless_head.size()},
    };
    for (const row& r : rows) {
        proxy_fixture f;
        f.start();
        // The glued answer has 22 bytes and last is 4, so 18 go one by one and the final read
        // holds the newline that ends the head plus three extra bytes. Sent singly, those three
        // would arrive after the tunnel stood and count as data.
        size_t cut = r.answer.size() - r.last;
        for (size_t i = 0; i < cut; i++) {
            f.lower.arrive(r.answer.substr(i, 1));
            ASSERT_EQ(f.user.count("ready"), 0) << r.answer;
            ASSERT_TRUE(f.user.errors.empty()) << r.answer;
        }
        f.lower.arrive(r.answer.substr(cut));
        if (r.error) {
            EXPECT_EQ(f.user.count("ready"), 0) << r.answer;
            ASSERT_EQ(f.user.errors.size(), 1u) << r.answer;
            EXPECT_EQ(f.user.errors[0].first, r.error) << r.answer;
            EXPECT_EQ(f.user.errors[0].second, r.code) << r.answer;
            EXPECT_NE(f.pipe->state(), PROXY_connected);
        } else {
            EXPECT_EQ(f.user.count("ready"), 1) << r.answer;
            EXPECT_TRUE(f.user.errors.empty()) << r.answer;
            EXPECT_EQ(f.pipe->state(), PROXY_connected);
        }
        f.close();
        // A refused answer must not lead to a second close of the lower pipe.
        EXPECT_EQ(f.lower.closes, 1);
    }
}

TEST(proxy_pipe, tunnel_passes_bytes_both_ways)
{
    proxy_fixture f;
    // Opened by hand instead of through start, because bytes have to arrive before the lower pipe
    // is ready.
    f.pipe = new proxy_pipe(&f.lower, &f.target);
    f.pipe->open(&f.user);
    f.lower.arrive("early"); // before the request: dropped
    f.lower.ready();
    f.lower.arrive("HTTP/1.1 200 OK\r\n\r\n");
    ASSERT_EQ(f.user.count("ready"), 1);
    f.lower.arrive("from target");
    EXPECT_EQ(f.user.data, "from target");
    bytes out = "to target";
    // The wire already holds the request, so only what is added after this point belongs to the
    // user's write.
    size_t before = f.lower.wire.size();
    int writes_before = f.lower.writes;
    EXPECT_EQ(f.pipe->write(out), 9);
    EXPECT_EQ(f.lower.writes, writes_before + 1);
    EXPECT_EQ(f.lower.wire.substr(before), "to target");
    f.lower.ready(); // the connection can take more: the user hears it
    EXPECT_EQ(f.user.count("ready"), 2);
    f.close();
}

TEST(proxy_pipe, failures_reach_the_user_once)
{
    {
        proxy_fixture f;
        // The first line of the request alone is 31 bytes. A request that is cut short is an error
        // at once, as the proxy could not answer it.
        f.lower.budget = 10; // the request does not fit
        f.start();
        ASSERT_EQ(f.user.errors.size(), 1u);
        EXPECT_EQ(f.user.errors[0], std::make_pair(std::string("proxy_pipe::write"), 0));
        // Once the user has heard of the failure, later events from below are swallowed.
        f.lower.cb->on_io_error("recv", 104);
        f.lower.cb->on_io_close();
        EXPECT_EQ(f.user.errors.size(), 1u);
        EXPECT_EQ(f.user.count("close"), 0);
        bytes more = "x";
        EXPECT_EQ(f.pipe->write(more), 0);
        f.close();
    }
    {
        proxy_fixture f;
        f.start();
        // Here the close comes first, so neither the later error nor even a good answer may reach
        // the user.
        f.lower.cb->on_io_close();
        f.lower.cb->on_io_error("recv", 104);
        f.lower.arrive("HTTP/1.1 200 OK\r\n\r\n");
        EXPECT_EQ(f.user.count("close"), 1);
        EXPECT_TRUE(f.user.errors.empty());
        EXPECT_EQ(f.user.count("ready"), 0);
        f.close();
    }
}

TEST(proxy_pipe, close_inside_a_callback_defers_the_delete)
{
    for (const char* when : {"ready", "read"}) {
        proxy_fixture f;
        f.start();
        // Stays -1 if the callback never runs, which the check for 0 below would catch.
        int closes_seen_inside = -1;
        f.user.then = [&](const std::string& what) {
            if (what != when)
                return;
            f.pipe->close();
            f.pipe = nullptr;
            // Must still be 0: the pipe is on the call stack, so it closes the lower one only
            // after the callback has returned.
            closes_seen_inside = f.lower.closes;
        };
        f.lower.arrive("HTTP/1.1 200 OK\r\n\r\n");
        // The data needs an arrival of its own, since bytes in the same read as the head are
        // refused.
        if (std::string(when) == "read")
            f.lower.arrive("data");
        EXPECT_EQ(closes_seen_inside, 0) << when;
        EXPECT_EQ(f.lower.closes, 1) << when;
        EXPECT_EQ(f.pipe, nullptr);
    }
}
