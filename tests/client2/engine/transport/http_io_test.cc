/*
 * Runs the HTTP client against a hand-written server end on loopback and checks which calls its
 * owner gets, then checks the URL and head parsers on plain strings. The fixture starts an
 * exchange toward a listener and keeps the accepted socket; a test writes an answer into it and
 * turns the event loop until the recorded calls match. An exchange is closed once, either inside
 * the callback or at teardown, and teardown then checks that no pipe is left.
 */
#include "client2/engine/transport/http_io.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "pipe_test_util.h"

namespace {

struct user : http_cb {
    http_io* io = nullptr;
    std::vector<std::pair<std::string, bool>> data; // body, complete
    std::string status;
    int errors = 0;
    bool close_on_complete = false;
    void on_http_data(const http_msg& m, bool complete) override
    {
        status = std::string(m.status);
        // Each call brings the whole body so far, not the new piece: "ab" and then "cde" on the
        // wire are recorded as "ab" and "abcde".
        data.emplace_back(std::string(m.body), complete);
        if (complete && close_on_complete) {
            // The strings are copied above because m is not read after the close. Clearing io
            // keeps TearDown from closing the same exchange twice.
            http_io::close(io);
            io = nullptr;
        }
    }
    void on_http_error() override { ++errors; }
};

struct http : ::testing::Test {
    evl loop;
    loopback_listener l;
    user u;
    int server = -1;
    void SetUp() override
    {
        ASSERT_TRUE(loop.init());
        u.io = http_io::start(ip4_loopback, l.port, "GET / HTTP/1.1\r\n\r\n", &u, loop);
        ASSERT_NE(u.io, nullptr);
        server = l.accept_one();
        ASSERT_GE(server, 0);
    }
    void TearDown() override
    {
        if (u.io)
            http_io::close(u.io);
        if (server >= 0)
            sk_close(server);
        // One turn without waiting lets the loop handle what the closes left for it before the
        // live pipes are counted.
        loop.run_once(0);
        expect_no_live_pipes();
    }
    // A failed ASSERT here leaves only this helper; the test itself goes on.
    void say(std::string_view s) { ASSERT_EQ(write(server, s.data(), s.size()), ssize_t(s.size())); }
    // Reads the request first: closing over unread bytes would reset the
    // connection rather than end it in order.
    void hang_up()
    {
        std::string got(64, '\0');
        turn_until(loop, [&] { return recv(server, got.data(), got.size(), MSG_DONTWAIT) > 0; });
        sk_close(server);
        server = -1;
    }
};

} // namespace

TEST_F(http, sends_the_request_and_completes_a_sized_body_that_arrives_in_pieces)
{
    std::string got(64, '\0');
    ASSERT_TRUE(turn_until(loop, [&] { return u.io && recv(server, got.data(), got.size(), MSG_DONTWAIT) > 0; }));
    EXPECT_EQ(got.substr(0, 18), "GET / HTTP/1.1\r\n\r\n");
    say("HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nab");
    // The rest is held back until the first call is seen, since both pieces could otherwise arrive
    // in one read and give a single call.
    ASSERT_TRUE(turn_until(loop, [&] { return u.data.size() == 1; }));
    say("cde");
    ASSERT_TRUE(turn_until(loop, [&] { return u.data.size() == 2; }));
    EXPECT_EQ(u.data[0], std::make_pair(std::string("ab"), false));
    EXPECT_EQ(u.data[1], std::make_pair(std::string("abcde"), true));
    EXPECT_EQ(u.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(u.errors, 0);
}

TEST_F(http, an_http_1_0_body_runs_to_the_close_and_a_close_inside_the_callback_ends_it_quietly)
{
    u.close_on_complete = true;
    // The length of 2 must not count in a 1.0 answer: if it did, the body would be complete at
    // "xy" instead of staying open with "xyz".
    say("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nxyz");
    ASSERT_TRUE(turn_until(loop, [&] { return u.data.size() == 1; }));
    EXPECT_FALSE(u.data[0].second);
    hang_up();
    ASSERT_TRUE(turn_until(loop, [&] { return u.data.size() == 2; }));
    EXPECT_EQ(u.data[1], std::make_pair(std::string("xyz"), true));
    loop.run_once(20);
    EXPECT_EQ(u.errors, 0);
    EXPECT_EQ(u.io, nullptr);
}

TEST_F(http, a_body_kept_open_after_the_final_data_also_gets_an_error)
{
    // Without a length a 1.1 body also ends only at the close.
    say("HTTP/1.1 200 OK\r\n\r\nall");
    hang_up();
    ASSERT_TRUE(turn_until(loop, [&] { return u.errors == 1; }));
    ASSERT_FALSE(u.data.empty());
    EXPECT_EQ(u.data.back(), std::make_pair(std::string("all"), true));
}

TEST_F(http, bad_sizes_early_closes_and_endless_answers_are_errors_without_data)
{
    // Each case on a fresh exchange: what the server says, then whether it
    // hangs up.
    struct kase {
        std::string reply;
        bool close;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Le", true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nshort", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.reply);
        say(c.reply);
        if (c.close)
            hang_up();
        ASSERT_TRUE(turn_until(loop, [&] { return u.errors == 1; }));
        // Part of a body may come before the error, as with 5 of the 9 bytes in "short"; what must
        // not come is a body marked complete.
        EXPECT_TRUE(u.data.empty() || !u.data.back().second);
        http_io::close(u.io);
        // The close above needs the old io, so the record is reset only after it. The last pass
        // leaves a fresh exchange for TearDown.
        u = user{};
        if (server >= 0)
            sk_close(server);
        u.io = http_io::start(ip4_loopback, l.port, "GET / HTTP/1.1\r\n\r\n", &u, loop);
        server = l.accept_one();
    }
}

TEST_F(http, a_response_past_the_cap_is_an_error)
{
    say("HTTP/1.0 200 OK\r\n\r\n");
    std::string chunk(8192, 'x');
    // The <= sends one chunk beyond the cap: a cap of 16384 would take three chunks, 24576 bytes.
    // The loop does not turn meanwhile, so all of it has to fit in the socket buffers.
    for (size_t sent = 0; sent <= http_io::max_response; sent += chunk.size())
        say(chunk);
    ASSERT_TRUE(turn_until(loop, [&] { return u.errors == 1; }));
    for (auto& d : u.data)
        EXPECT_FALSE(d.second);
}

TEST(http_text, urls_and_heads_split_as_the_gateway_writes_them)
{
    // The scheme matches in either case but must be http. A colon after the first slash belongs to
    // the path, and a missing port or path stays empty instead of getting a default.
    struct kase {
        std::string_view url;
        bool ok;
        std::string_view host, port, path;
    } cases[] = {
        {"http://10.0.0.1:5555/rootDesc.xml", true, "10.0.0.1", "5555", "/rootDesc.xml"},
        {"HTTP://10.0.0.1/a:b", true, "10.0.0.1", "", "/a:b"},
        {"http://gw", true, "gw", "", ""},
        {"https://10.0.0.1/", false, "", "", ""},
        {"/ctl", false, "", "", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        http_url u;
        ASSERT_EQ(http_url_parse(c.url, u), c.ok);
        if (c.ok) {
            EXPECT_EQ(u.host, c.host);
            EXPECT_EQ(u.port, c.port);
            EXPECT_EQ(u.path, c.path);
        }
    }
    http_msg m;
    m.data = "HTTP/1.1 200 OK\r\nLOCATION:\t http://a/\r\nbare\r\nlocation: http://b/\r\n\r\nbody";
    ASSERT_TRUE(http_parse_head(m));
    ASSERT_NE(m.header("Location"), nullptr);
    // Names match without regard to case, the last of two equal names wins, and blanks before the
    // value are dropped.
    EXPECT_EQ(*m.header("Location"), "http://b/");
    EXPECT_EQ(m.headers[1].first, "bare");
    EXPECT_EQ(m.body, "body");
    m.data = "\r\n\r\n";
    EXPECT_FALSE(http_parse_head(m));
    m.data = "HTTP/1.1 200 OK\r\n";
    EXPECT_FALSE(http_parse_head(m));
    // A range whose end lies before its start gives an empty string, not a huge length.
    EXPECT_EQ(str_from_range(m.data.data() + 3, m.data.data()), "");
}
